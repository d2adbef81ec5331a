/*
 * Implements pipe reads and writes through the system calls and turns their outcome into the
 * shared result types.
 */
#include "process_custody/pipes.h"

#include <qvx/platform/descriptors.h>

#include <errno.h>
#include <unistd.h>

#include <cstring>

namespace qvx::process_custody {

Io_result Readable_pipe::read(std::uint8_t* buffer, std::size_t size)
{
    const ssize_t count = ::read(native(), buffer, size);
    // errno is passed on only after a failed call, because a successful one may leave an old value
    // there.
    return detail::read_result(count, count < 0 ? errno : 0, detail::Read_end::pipe);
}

Write_start Writable_pipe::begin_write(const std::uint8_t* data, std::size_t size)
{
    const ssize_t count = ::write(native(), data, size);
    return detail::write_start(count, count < 0 ? errno : 0);
}

Io_result Writable_pipe::complete_write(std::uint64_t)
{
    // Writes never stay pending on this platform.
    return {Io_status::failed, 0, EINVAL};
}

// On failure both ends stay untouched and error must point to a string, as it is written without a
// check. On success each end takes over its descriptor: index 0 reads, index 1 writes.
bool create_pipe(Readable_pipe* read_end, Writable_pipe* write_end, std::string* error)
{
    int descriptors[2] = {-1, -1};
    int failure = 0;
    if (!platform::create_pipe(descriptors, &failure)) {
        *error = std::string("pipe: ") + std::strerror(failure);
        return false;
    }
    read_end->adopt(descriptors[0]);
    write_end->adopt(descriptors[1]);
    return true;
}

bool create_child_pipe_owner_reads(Readable_pipe* owner_end, Writable_pipe* child_end, std::string* error)
{
    return create_pipe(owner_end, child_end, error);
}

// The owner writes here, so the child gets the read end and the arguments swap places.
bool create_child_pipe_owner_writes(Writable_pipe* owner_end, Readable_pipe* child_end, std::string* error)
{
    return create_pipe(child_end, owner_end, error);
}

} // namespace qvx::process_custody
