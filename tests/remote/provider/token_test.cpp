// Stands in for libsodium's comparison in this program only, to see how the bridge compares tokens.
#include "remote/qvx_corvix_provider_bridge.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::size_t>& comparison_lengths()
{
    static std::vector<std::size_t> lengths;
    return lengths;
}

} // namespace

// libsodium's answer: 0 when equal, -1 otherwise. Nothing else of libsodium is used, so the library itself is
// not linked and the stand-in answers alone.
extern "C" int sodium_memcmp(const void* left, const void* right, std::size_t length)
{
    comparison_lengths().push_back(length);
    return std::memcmp(left, right, length) == 0 ? 0 : -1;
}

namespace qvx {
namespace {

TEST(remote_provider_token, equal_lengths_are_compared_whole_in_constant_time_and_others_not_at_all)
{
    const std::string stored(64, 'a');
    std::string first_off = stored;
    first_off.front() = 'b';
    std::string last_off = stored;
    last_off.back() = 'b';
    struct Case {
        const char* name;
        std::string stored;
        std::string given;
        bool matches;
        std::vector<std::size_t> compared;
    };
    const std::vector<Case> cases = {
        {"the token", stored, stored, true, {64}},
        {"the first byte differs", stored, first_off, false, {64}},
        {"the last byte differs", stored, last_off, false, {64}},
        {"a prefix", stored, stored.substr(0, 63), false, {}},
        {"one byte more", stored, stored + "a", false, {}},
        {"empty given", stored, "", false, {}},
        {"nothing stored", "", "", false, {}},
    };
    for (const Case& c : cases) {
        comparison_lengths().clear();
        EXPECT_EQ(provider_bridge_detail::token_matches(c.stored, c.given), c.matches) << c.name;
        EXPECT_EQ(comparison_lengths(), c.compared) << c.name;
    }
}

} // namespace
} // namespace qvx
