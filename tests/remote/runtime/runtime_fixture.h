#pragma once

#include "remote/qvx_remote_runtime.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_runtime_test {

using Runtime = qvx::QVX_RemoteRuntime;
using Admission = Runtime::detail::Runtime_admission_state;

inline const std::string bridge_name = "qvx_remote_runtime_test_bridge";

bool initialize_full();
bool initialize_transport_only();
Admission admission();

// Leaves the process's runtime finalised, whatever a test left behind.
class Runtime_test : public ::testing::Test {
protected:
    void TearDown() override;
};

}
