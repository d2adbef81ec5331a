#include <qvx/platform/process_session.h>

#include <errno.h>
#include <unistd.h>

namespace qvx::platform {

bool leave_starting_process_group(int* error)
{
    // A group leader cannot start a session, and is outside its starter's group already.
    if (getpgrp() == getpid())
        return true;
    if (setsid() >= 0)
        return true;
    if (error)
        *error = errno;
    return false;
}

} // namespace qvx::platform
