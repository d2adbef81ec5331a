#pragma once

#include <cstdint>

namespace qvx::process_custody {

enum class Io_status { complete = 0, would_block = 1, closed = 2, failed = 3 };

struct Io_result {
    Io_status status = Io_status::complete;
    std::int64_t bytes = 0;
    int error = 0;
};

enum class Write_status { complete = 0, would_block = 2, closed = 3, failed = 4 };

struct Write_start {
    Write_status status = Write_status::complete;
    std::int64_t bytes = 0;
    std::uint64_t pending_operation = 0;
    int error = 0;
};

namespace detail {

enum class Read_end { pipe, stream_socket };

// The outcome of one non-blocking read or write that returned count (negative: failed with error).
// A read of nothing is the end of the stream; a peer that went away is closed, not failed. A stream socket's
// peer is gone only on a reset: EPIPE there is a fault of its own.
Io_result read_result(long count, int error, Read_end end);
Write_start write_start(long count, int error);

} // namespace detail

} // namespace qvx::process_custody
