/*
 * Declares a channel that adds non-blocking stream reads and writes to an owned descriptor.
 */
#pragma once

#include "process_custody/io_status.h"
#include "process_custody/owned_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx::process_custody {

// One end of a plain byte-stream socket pair, without framing.
class Stream_channel : public detail::Owned_descriptor {
public:
    using Owned_descriptor::Owned_descriptor;

    // On failure neither channel is changed. All three pointers must be valid.
    static bool create_pair(Stream_channel* first, Stream_channel* second, std::string* error);

    Io_result read(std::uint8_t* buffer, std::size_t size);
    Write_start begin_write(const std::uint8_t* data, std::size_t size);
    Io_result complete_write(std::uint64_t pending_operation);
    // The socket itself serves as the handle to wait on before writing again.
    int write_waitable() const { return native(); }
};

} // namespace qvx::process_custody
