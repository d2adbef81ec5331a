// Stands in for libsodium's comparison in this program only, to see every verifier comparison made.
#include "pairing_authority_test_support.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<std::size_t>& comparison_lengths()
{
    static std::vector<std::size_t> lengths;
    return lengths;
}

}

// A definition in the program is found before the one in a shared library, so libsodium's callers
// in other code arrive here. RTLD_NEXT then looks up the library's own function, which still
// decides the result.
extern "C" int sodium_memcmp(const void* left, const void* right, std::size_t length)
{
    using Compare = int (*)(const void*, const void*, std::size_t);
    static const auto real = reinterpret_cast<Compare>(dlsym(RTLD_NEXT, "sodium_memcmp"));
    comparison_lengths().push_back(length);
    return real(left, right, length);
}

namespace sorvane::companion {
namespace {

TEST(Companion_pairing_authority_verifier, each_check_is_one_full_length_constant_time_comparison)
{
    test::Authority_fixture fixture;
    const Prepared_device_credential paired = fixture.pair_and_commit();
    const QString& id = paired.device.credential_id;
    QString near_miss = paired.credential;
    // Index 42 is the last of the 43 characters that encode 32 bytes, and it carries four data
    // bits and two zero bits. 'A' is 0 and 'E' is 4, so both keep those two bits zero and the text
    // stays canonical while the last byte changes.
    near_miss[42] = near_miss[42] == QLatin1Char('A') ? QLatin1Char('E') : QLatin1Char('A');
    for (const QString& credential : {paired.credential, near_miss, test::wrong_secret(paired.credential)}) {
        comparison_lengths().clear();
        fixture.authority().authenticate(id, credential);
        EXPECT_EQ(comparison_lengths(), std::vector<std::size_t>{32});
    }

    const Pairing_offer offer = fixture.open_window();
    Pairing_request wrong = fixture.request(offer);
    wrong.pairing_secret = test::wrong_secret(offer.pairing_secret);
    comparison_lengths().clear();
    fixture.authority().prepare_device_credential(wrong, nullptr);
    EXPECT_EQ(comparison_lengths(), std::vector<std::size_t>{32});
}

}
}
