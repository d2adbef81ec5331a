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

} // namespace qvx::process_custody
