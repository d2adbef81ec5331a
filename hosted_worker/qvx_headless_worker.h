#pragma once

#include "hosted_worker/qvx_execution_mode.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace qvx {

struct Qvx_neutral_worker_start_request {
    QString package_dir;
    QString assets_dir;
    // Absolute; a relative path is refused before anything is opened.
    QString library_path;
    QByteArray start_envelope;
    std::uint64_t worker_generation = 0;
    Qvx_worker_execution_mode_request requested_mode = Qvx_worker_execution_mode_request::package_default;
    Qvx_worker_execution_mode product_default_mode = Qvx_worker_execution_mode::isolated_process;
    bool product_trusts_in_process = false;
};

struct Qvx_neutral_worker_start_result {
    bool ok = false;
    QString error;
    // 6 before the plug-in was created, the result of qvx_create when it failed, 0 otherwise.
    std::int32_t code = 0;

    static Qvx_neutral_worker_start_result success();
    static Qvx_neutral_worker_start_result failure(QString error);
    static Qvx_neutral_worker_start_result create_failure(std::int32_t code, QString error);
    static Qvx_neutral_worker_start_result post_create_failure(QString error);

private:
    Qvx_neutral_worker_start_result() = default;
};

// Checks the package, the mode, the envelope and the library like the worker host does, then runs one whole
// lifecycle of the plug-in on the calling thread (create, reset, stop, destroy) and closes the library again.
// For tests and tools: the plug-in always runs in the calling process, whichever mode the check allows.
Qvx_neutral_worker_start_result
start_qvx_neutral_headless_worker(const Qvx_neutral_worker_start_request& request);

}
