/*
 * Turns the count and errno of a finished read or write into a status, testing for a gone peer and
 * for missing data before calling it a failure.
 */
#include "process_custody/io_status.h"

#include <errno.h>

namespace qvx::process_custody::detail {

namespace {

bool peer_gone(int error)
{
    return error == EPIPE || error == ECONNRESET;
}

bool no_data_yet(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

} // namespace

Io_result read_result(long count, int error, Read_end end)
{
    if (count > 0)
        return {Io_status::complete, count, 0};
    const bool peer_ended = end == Read_end::pipe ? peer_gone(error) : error == ECONNRESET;
    if (count == 0 || peer_ended)
        return {Io_status::closed, 0, 0};
    if (no_data_yet(error))
        return {Io_status::would_block, 0, 0};
    return {Io_status::failed, 0, error};
}

Write_start write_start(long count, int error)
{
    // Zero counts as complete here, unlike in read_result, so the caller has to compare bytes with
    // what it asked to write.
    if (count >= 0)
        return {Write_status::complete, count, 0, 0};
    if (no_data_yet(error))
        return {Write_status::would_block, 0, 0, 0};
    if (peer_gone(error))
        return {Write_status::closed, 0, 0, 0};
    return {Write_status::failed, 0, 0, error};
}

} // namespace qvx::process_custody::detail
