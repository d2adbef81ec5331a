/*
 * Takes the seed from the environment or std::random_device, then prints and records it; text
 * without a leading number, such as "abc", gives the seed 0.
 */
#include "test_seed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <string>

namespace corvix::test {

unsigned announced_test_seed()
{
    const char* given = std::getenv("CORVIX_TEST_SEED");
    const unsigned seed =
        given ? static_cast<unsigned>(std::strtoul(given, nullptr, 10)) : std::random_device()();
    std::cout << "seed " << seed << " (CORVIX_TEST_SEED repeats it)" << std::endl;
    ::testing::Test::RecordProperty("seed", std::to_string(seed));
    return seed;
}

} // namespace corvix::test
