#pragma once

// The token an external process presents to claim its invitation.

#include <string>

namespace corvix::detail {

// Equal tokens; the time taken depends only on the length, not on where they differ.
bool external_attach_tokens_equal(const std::string& a, const std::string& b);

} // namespace corvix::detail
