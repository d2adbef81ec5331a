#pragma once

#include "hosted_worker/qvx_package_manifest.h"

#include <QString>

#include <cstdint>

namespace qvx {

// Where a plug-in runs: in the calling process or in the separate worker host program.
enum class Qvx_worker_execution_mode : std::int32_t { none = 0, in_process = 1, isolated_process = 2 };

// What a caller asks for; `unknown` stands for a mode name the caller did not recognise.
enum class Qvx_worker_execution_mode_request : std::int32_t {
    package_default = 0,
    in_process = 1,
    isolated_process = 2,
    unknown = 3,
};

struct Qvx_execution_mode_result {
    bool ok = false;
    QString error;
    Qvx_worker_execution_mode mode = Qvx_worker_execution_mode::none;

    static Qvx_execution_mode_result success(Qvx_worker_execution_mode mode);
    static Qvx_execution_mode_result failure(QString error);

private:
    Qvx_execution_mode_result() = default;
};

// Chooses the mode from the package, the caller's request and the product's trust in running plug-in code in
// its own process; `product_default_mode` decides only when neither the request nor the package does.
Qvx_execution_mode_result select_qvx_execution_mode(const Qvx_package_metadata& metadata,
                                                    Qvx_worker_execution_mode_request requested_mode,
                                                    bool product_trusts_in_process,
                                                    Qvx_worker_execution_mode product_default_mode);

// "in_process", "isolated_process", or empty for anything else.
QString qvx_execution_mode_to_string(Qvx_worker_execution_mode mode);

}
