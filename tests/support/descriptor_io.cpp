/*
 * Moves whole strings through raw descriptors, looping because one call may transfer only part of
 * the data. Neither function reports an error, so a caller sees a failure only as shortened data.
 */
#include "tests/support/descriptor_io.h"

#include <errno.h>
#include <unistd.h>

namespace sorvane::test {

void write_all(int descriptor, std::string_view text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(descriptor, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A result of 0 also ends the loop, which would otherwise spin without progress.
        if (wrote <= 0)
            return;
        done += static_cast<std::size_t>(wrote);
    }
}

std::string read_all(int descriptor)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

}
