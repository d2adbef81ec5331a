#pragma once

namespace corvix::test {

// Built with AddressSanitizer or ThreadSanitizer, whose runtimes map anonymous memory of their own as a test
// goes.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool sanitized_build = true;
#else
inline constexpr bool sanitized_build = false;
#endif

} // namespace corvix::test
