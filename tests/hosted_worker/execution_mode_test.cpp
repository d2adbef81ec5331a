#include "hosted_worker/qvx_execution_mode.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

using Mode = Qvx_worker_execution_mode;
using Request = Qvx_worker_execution_mode_request;

Qvx_package_metadata package(QStringList allowed_modes, QString default_mode = {})
{
    Qvx_package_metadata metadata;
    metadata.schema_version = 1;
    metadata.allowed_modes = std::move(allowed_modes);
    metadata.default_mode = std::move(default_mode);
    return metadata;
}

// What the caller brings: its request, its trust in in-process execution and its own default.
struct Caller {
    Request requested;
    bool trusts_in_process;
    Mode product_default;
};

struct Selection_case {
    const char* name;
    Qvx_package_metadata package;
    Caller caller;
    Mode mode;
    const char* error;
};

}

TEST(hosted_worker_package_mode, selection_follows_request_package_and_trust)
{
    const QStringList in = {"in_process"};
    const QStringList isolated = {"isolated_process"};
    const QStringList both = {"in_process", "isolated_process"};
    const Mode none = Mode::none;
    const Caller host = {Request::isolated_process, false, Mode::isolated_process};
    const Selection_case cases[] = {
        {"no allowed modes",
         package({}),
         {Request::isolated_process, true, Mode::isolated_process},
         none,
         "package has no allowed execution modes"},
        {"no allowed modes before an unknown request",
         package({}),
         {Request::unknown, true, Mode::in_process},
         none,
         "package has no allowed execution modes"},
        {"unknown request",
         package(both),
         {Request::unknown, true, Mode::in_process},
         none,
         "requested execution mode is unknown"},
        {"unknown request value",
         package(both),
         {static_cast<Request>(9), true, Mode::in_process},
         none,
         "requested execution mode is unknown"},
        {"isolated requested, only in_process allowed",
         package(in),
         {Request::isolated_process, true, Mode::in_process},
         none,
         "requested execution mode is not allowed by package"},
        {"in_process requested, only isolated allowed",
         package(isolated),
         {Request::in_process, true, Mode::in_process},
         none,
         "requested execution mode is not allowed by package"},
        {"in_process requested, untrusted",
         package(both),
         {Request::in_process, false, Mode::in_process},
         none,
         "product policy does not trust in-process execution"},
        {"in_process requested, trusted",
         package(both, "isolated_process"),
         {Request::in_process, true, Mode::isolated_process},
         Mode::in_process,
         nullptr},
        {"isolated requested, untrusted",
         package(both, "in_process"),
         {Request::isolated_process, false, Mode::in_process},
         Mode::isolated_process,
         nullptr},
        {"the worker host's own call", package(isolated), host, Mode::isolated_process, nullptr},
        {"the worker host's own call, only in_process allowed", package(in, "in_process"), host, none,
         "requested execution mode is not allowed by package"},
        {"default in_process, only in_process, untrusted",
         package(in, "in_process"),
         {Request::package_default, false, Mode::isolated_process},
         none,
         "package default requires untrusted in-process execution"},
        {"default in_process, both, untrusted",
         package(both, "in_process"),
         {Request::package_default, false, Mode::in_process},
         Mode::isolated_process,
         nullptr},
        {"default in_process, both, trusted",
         package(both, "in_process"),
         {Request::package_default, true, Mode::isolated_process},
         Mode::in_process,
         nullptr},
        {"default isolated, trusted",
         package(both, "isolated_process"),
         {Request::package_default, true, Mode::in_process},
         Mode::isolated_process,
         nullptr},
        {"no default, only in_process, untrusted",
         package(in),
         {Request::package_default, false, Mode::in_process},
         none,
         "package only allows untrusted in-process execution"},
        {"no default, only in_process, trusted",
         package(in),
         {Request::package_default, true, Mode::isolated_process},
         Mode::in_process,
         nullptr},
        {"no default, both, trusted, product prefers isolated",
         package(both),
         {Request::package_default, true, Mode::isolated_process},
         Mode::isolated_process,
         nullptr},
        {"no default, both, trusted, product prefers in_process",
         package(both),
         {Request::package_default, true, Mode::in_process},
         Mode::in_process,
         nullptr},
        {"no default, both, untrusted, product prefers in_process",
         package(both),
         {Request::package_default, false, Mode::in_process},
         Mode::isolated_process,
         nullptr},
        {"no default, only isolated, trusted, product prefers in_process",
         package(isolated),
         {Request::package_default, true, Mode::in_process},
         Mode::isolated_process,
         nullptr},
    };
    for (const Selection_case& c : cases) {
        SCOPED_TRACE(c.name);
        const Qvx_execution_mode_result result = select_qvx_execution_mode(
            c.package, c.caller.requested, c.caller.trusts_in_process, c.caller.product_default);
        EXPECT_EQ(result.ok, c.error == nullptr);
        EXPECT_EQ(result.error.toStdString(), c.error ? c.error : "");
        EXPECT_EQ(result.mode, c.mode);
    }
}

TEST(hosted_worker_package_mode, mode_names)
{
    EXPECT_EQ(qvx_execution_mode_to_string(Mode::in_process), "in_process");
    EXPECT_EQ(qvx_execution_mode_to_string(Mode::isolated_process), "isolated_process");
    EXPECT_EQ(qvx_execution_mode_to_string(Mode::none), "");
    EXPECT_EQ(qvx_execution_mode_to_string(static_cast<Mode>(3)), "");
}

}
