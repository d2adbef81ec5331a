/*
 * Marks a descriptor close-on-exec, then suppresses SIGPIPE, stopping at the first failure; both
 * steps share one error text, and a failed second step leaves the close-on-exec flag set.
 */
#include "process_custody/socket_setup.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <fcntl.h>

#include <cstring>

namespace qvx::process_custody::detail {

bool prepare_socket(int descriptor, std::string* error)
{
    int failure = 0;
    if (fcntl(descriptor, F_SETFD, FD_CLOEXEC) != 0) {
        failure = errno;
    } else if (platform::suppress_sigpipe(descriptor, &failure)) {
        return true;
    }
    if (error)
        *error = std::string("socket descriptor setup: ") + std::strerror(failure);
    return false;
}

} // namespace qvx::process_custody::detail
