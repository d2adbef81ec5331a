#pragma once

// The JSON lines of the binary-call diagnostics file: event rows, timing rows and the summary row, each one
// line ending in a line feed. Numbers are unsigned decimals; texts are fixed program texts, not escaped.

#include "binary_rpc_diagnostics.h"

#include <string>

namespace qvx::binary_rpc_detail {

// The recorder a timing or summary row belongs to.
struct diagnostic_identity_t {
    const char* kind = "";
    std::uint64_t pid = 0;
    std::uint64_t object_id = 0;
    std::uint64_t recorder_created_ns = 0;
};

std::string event_row_line(const diagnostic_snapshot_t& row);
std::string timing_row_line(const diagnostic_identity_t& recorder, const diagnostic_timing_t& row);
std::string summary_row_line(const diagnostic_identity_t& recorder, const diagnostic_summary_t& summary);

} // namespace qvx::binary_rpc_detail
