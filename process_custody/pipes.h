/*
 * Declares the two pipe ends as separate types, so a read end cannot be written to by mistake, and
 * the functions that create them in pairs.
 */
#pragma once

#include "process_custody/io_status.h"
#include "process_custody/owned_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx::process_custody {

class Readable_pipe : public detail::Owned_descriptor {
public:
    using Owned_descriptor::Owned_descriptor;
    Io_result read(std::uint8_t* buffer, std::size_t size);
};

// begin_write does the whole job on this platform; complete_write reports failure with EINVAL
// whatever operation it is given.
class Writable_pipe : public detail::Owned_descriptor {
public:
    using Owned_descriptor::Owned_descriptor;
    Write_start begin_write(const std::uint8_t* data, std::size_t size);
    Io_result complete_write(std::uint64_t pending_operation);
};

// The pipe starts blocking; prepare_for_owner makes an end non-blocking.
bool create_pipe(Readable_pipe* read_end, Writable_pipe* write_end, std::string* error);
// The name says what the owner does; the child holds the opposite end.
bool create_child_pipe_owner_reads(Readable_pipe* owner_end, Writable_pipe* child_end, std::string* error);
bool create_child_pipe_owner_writes(Writable_pipe* owner_end, Readable_pipe* child_end, std::string* error);

} // namespace qvx::process_custody
