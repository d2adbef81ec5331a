#pragma once

namespace corvix::test {

// The seed of a randomised test: CORVIX_TEST_SEED when set, else a fresh one;
// printed and recorded so that a failing run can be repeated.
unsigned announced_test_seed();

} // namespace corvix::test
