/*
 * Builds the error for a shared file laid out by a different build, with both fingerprints in the
 * text and as members.
 */
#include <corvix/detail/ipc/ring_exceptions.h>

#include <cstdio>

namespace corvix {
namespace {

std::string mismatch_text(std::uint64_t expected, std::uint64_t found, const char* subject)
{
    char text[256];
    // Both values are padded to 16 hex digits, so 42 appears as 0x000000000000002a, and a text
    // beyond 255 characters is cut.
    std::snprintf(text, sizeof text,
                  "%s ABI fingerprint mismatch (this build expects 0x%016llx, shared file holds 0x%016llx). "
                  "Rebuild every participant in the swarm against the same corvix version and configuration.",
                  subject ? subject : "Ring shared file", static_cast<unsigned long long>(expected),
                  static_cast<unsigned long long>(found));
    return text;
}

} // namespace

ring_abi_mismatch_exception::ring_abi_mismatch_exception(std::uint64_t expected, std::uint64_t found,
                                                         const char* subject)
    : std::runtime_error(mismatch_text(expected, found, subject)), m_expected(expected), m_found(found)
{
}

} // namespace corvix
