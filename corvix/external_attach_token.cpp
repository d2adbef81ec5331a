#include <corvix/detail/process/external_attach_token.h>

namespace corvix::detail {

bool external_attach_tokens_equal(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    // Every byte is looked at, so the comparison does not tell how long a guessed prefix was right.
    volatile unsigned char difference = 0;
    for (std::size_t index = 0; index < a.size(); ++index)
        difference = difference | static_cast<unsigned char>(a[index] ^ b[index]);
    return difference == 0;
}

} // namespace corvix::detail
