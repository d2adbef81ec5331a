#include "text/text_document_read.h"

#include <QString>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace {

// Root reads and searches past permission bits only through these two capabilities. Without them the kernel
// refuses a file of mode 000 to root as to its owner, wherever the build lies: the program and its libraries
// were loaded before they were given up.
bool give_up_reading_past_permissions()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3] = {};
    if (::syscall(SYS_capget, &header, sets) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        __user_cap_data_struct& set = sets[CAP_TO_INDEX(capability)];
        set.effective &= ~CAP_TO_MASK(capability);
        set.permitted &= ~CAP_TO_MASK(capability);
        set.inheritable &= ~CAP_TO_MASK(capability);
    }
    return ::syscall(SYS_capset, &header, sets) == 0;
}

} // namespace

// Reads one file as the text editor would, with no right to read past its permissions, and prints the error code
// and text, tab-separated.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    if (!give_up_reading_past_permissions()) {
        std::perror("giving up the capabilities that read past permissions");
        return 3;
    }
    const auto result = qvx::read_text_document_file(QString::fromLocal8Bit(argv[1]), 0);
    std::printf("%s\t%s\n", result.error_code.toUtf8().constData(), result.error_text.toUtf8().constData());
    return 0;
}
