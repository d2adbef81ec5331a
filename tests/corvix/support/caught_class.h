#pragma once

// The class of the exception a call throws, as a caller that rebuilds
// transported failures can meet it, and its text.

#include <functional>
#include <string>

namespace corvix::test {

// "std::out_of_range", "corvix::rpc_unavailable", …; "none" when nothing was
// thrown, "other" for a class beyond these. A std::ios_base::failure counts
// only with the error code io_errc::stream.
std::string caught_class(const std::function<void()>& call, std::string* what);

} // namespace corvix::test
