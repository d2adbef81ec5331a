#pragma once

#include "remote/qvx_remote_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_runtime_test {

using Runtime = qvx::QVX_RemoteRuntime;
using Admission = Runtime::detail::Runtime_admission_state;

inline const std::string bridge_name = "qvx_remote_runtime_test_bridge";

// A ready-made host stand-in of the given mode, started by the runtime with its peer directory.
corvix::Managed_child_custody spawn_probe_host(const char* mode, const std::string& peer_directory);
// The newest occurrence's pid, -1 before it has one.
int pid_of(const corvix::Managed_child_custody& custody);

bool initialize_full();
bool initialize_transport_only();
Admission admission();

// Leaves the process's runtime finalised, whatever a test left behind.
class Runtime_test : public ::testing::Test {
protected:
    void TearDown() override;
};

}
