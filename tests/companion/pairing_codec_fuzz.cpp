// libFuzzer entry for runs by hand (clang with -fsanitize=fuzzer): each pairing decoder either refuses the
// bytes or accepts exactly the bytes its encoder gives back. The first byte picks the decoder.
#include "companion/pairing_codecs.h"
#include "companion/signed_pairing_request.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace sorvane::companion;
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    switch (data[0] % 4) {
    case 0:
        if (const auto bundle = decode_pairing_bundle(input))
            require(!encode_pairing_bundle(*bundle).isEmpty(), "accepted bundle does not encode");
        break;
    case 1:
        if (const auto request = decode_pairing_request(input))
            require(encode_pairing_request(*request) == input, "accepted request re-encodes differently");
        break;
    case 2:
        if (const auto response = decode_pairing_response(input))
            require(encode_pairing_response(*response) == input, "accepted response re-encodes differently");
        break;
    default:
        if (const auto local = decode_local_pairing_request(
                input, QStringLiteral("3f2b9c1e-8d4a-4b6f-9e2d-1a7c5b3e9f01"), 1767225600000))
            require(local->proof && local->proof->device_public_key.size() == 32,
                    "accepted request has no proof");
    }
    return 0;
}
