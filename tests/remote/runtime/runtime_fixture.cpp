#include "tests/remote/runtime/runtime_fixture.h"
#include "tests/remote/runtime/lifecycle_admission_double.h"

#include "tests/support/event_wait.h"

namespace remote_runtime_test {
namespace {

char program_name[] = "remote_runtime";
char* program_argv[] = {program_name, nullptr};

}

bool initialize_full()
{
    return Runtime::initialize(1, program_argv, bridge_name);
}

bool initialize_transport_only()
{
    return Runtime::initialize_transport_only(1, program_argv);
}

Admission admission()
{
    return Runtime::detail::admission_state();
}

void Runtime_test::TearDown()
{
    lifecycle_admission().drain = nullptr;
    if (admission() != Admission::finalized)
        Runtime::shutdown();
    EXPECT_TRUE(sorvane::test::wait_until([] { return admission() == Admission::finalized; }));
}

}
