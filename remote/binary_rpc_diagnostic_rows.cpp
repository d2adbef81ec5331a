/*
 * Turns diagnostic records into single lines of JSON text. Each row function fills a Line, a
 * chained builder that adds fields in call order, and ends it with done(), which closes the object
 * and hands the text out. Timing and summary rows take their leading fields from recorder_fields,
 * so both can be matched to a recorder by the same keys, while event rows carry their identity in
 * the snapshot itself. Nothing here touches a file or keeps state between calls.
 */
#include "binary_rpc_diagnostic_rows.h"

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

namespace qvx::binary_rpc_detail {
namespace {

// Builds one object field by field, in the order given.
class Line {
public:
    // Key and value go in verbatim, so neither may hold a quote, a backslash or a control
    // character. Free text such as an error goes through hex_of first.
    Line& text(std::string_view key, std::string_view value)
    {
        field(key);
        m_line += '"';
        m_line += value;
        m_line += '"';
        return *this;
    }
    Line& number(std::string_view key, std::uint64_t value)
    {
        field(key);
        m_line += std::to_string(value);
        return *this;
    }
    // Adds a nested object, for example "reaper_wait":{"count":2,"total_ns":50,"max_ns":30}. Its
    // braces are balanced here, so the outer object stays open for further fields.
    Line& phase(std::string_view key, const diagnostic_phase_t& value)
    {
        field(key);
        m_line += "{\"count\":" + std::to_string(value.count) +
                  ",\"total_ns\":" + std::to_string(value.total_ns) +
                  ",\"max_ns\":" + std::to_string(value.max_ns) + "}";
        return *this;
    }
    // Moves the text out, so the Line must not be used afterwards. The closing brace matches the
    // one that the first field opened, so at least one field has to come before it.
    std::string done() { return std::move(m_line) + "}\n"; }

private:
    void field(std::string_view key)
    {
        // An empty text marks the first field, which opens the object; later ones start with a
        // comma. After two numbers the text reads {"a":1,"b":2 and still lacks its end.
        m_line += m_line.empty() ? "{\"" : ",\"";
        m_line += key;
        m_line += "\":";
    }
    std::string m_line;
};

std::string hex_of(const unsigned char* bytes, std::uint64_t length)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (std::uint64_t at = 0; at < length; ++at) {
        // High half first, so the byte 0x4f becomes "4f". The bytes are unsigned, which keeps both
        // indexes between 0 and 15.
        text += digits[bytes[at] >> 4];
        text += digits[bytes[at] & 0x0f];
    }
    return text;
}

Line recorder_fields(const diagnostic_identity_t& recorder, const char* event)
{
    Line line;
    line.text("kind", recorder.kind)
        .text("event", event)
        .number("pid", recorder.pid)
        .number("object_id", recorder.object_id)
        .number("recorder_created_ns", recorder.recorder_created_ns);
    return line;
}

} // namespace

std::string event_row_line(const diagnostic_snapshot_t& row)
{
    Line line;
    line.text("kind", row.kind).text("event", row.event).text("outcome", row.outcome);
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"pid", row.pid},
             {"object_id", row.object_id},
             {"sequence", row.sequence},
             {"point_ns", row.point_ns},
             {"request", row.request},
             {"deadline_ns", row.deadline_ns},
             {"admitted", row.admitted},
             {"completed", row.completed},
             {"released", row.released},
             {"errors", row.errors},
             {"backpressure", row.backpressure},
             {"closed", row.closed},
             {"in_flight", row.in_flight},
             {"payload_bytes", row.payload_bytes},
             {"peak_in_flight", row.peak_in_flight},
             {"peak_payload_bytes", row.peak_payload_bytes},
             {"reused", row.reused},
             {"created", row.created},
             {"send_started", row.send_started},
             {"sent", row.sent},
             {"failed", row.failed},
             {"expired", row.expired},
             {"error_truncated", row.error_truncated},
         })
        line.number(key, value);
    // Limits the length to the array, so that hex_of cannot read past row.error: a length of 500
    // gives 384 bytes and thus 768 digits.
    const std::uint64_t length =
        row.error_length < diagnostic_error_capacity ? row.error_length : diagnostic_error_capacity;
    // Hex keeps the line valid whatever bytes the error holds, even a multi-byte character cut in
    // half at the capacity. Length 0 gives an empty text.
    return line.text("error_hex", hex_of(row.error, length)).done();
}

std::string timing_row_line(const diagnostic_identity_t& recorder, const diagnostic_timing_t& row)
{
    Line line = recorder_fields(recorder, "timing");
    line.text("outcome", row.outcome);
    // Instants are written as they stand, zeros included, so a reader has to sort out the zeros
    // before subtracting.
    for (const auto& [key, value] : std::initializer_list<std::pair<const char*, std::uint64_t>>{
             {"request", row.request},
             {"bytes", row.bytes},
             {"submit_thread_id", row.submit_thread_id},
             {"submit_begin_ns", row.submit_begin_ns},
             {"admitted_ns", row.admitted_ns},
             {"wait_begin_ns", row.wait_begin_ns},
             {"wait_return_ns", row.wait_return_ns},
             {"release_ns", row.release_ns},
             {"retained_ns", row.retained_ns},
             {"finish_enter_ns", row.finish_enter_ns},
             {"reply_call_begin_ns", row.reply_call_begin_ns},
             {"reply_call_end_ns", row.reply_call_end_ns},
             {"sender_instance", row.sender_instance},
             {"receiver_instance", row.receiver_instance},
             {"function_instance", row.function_instance},
         })
        line.number(key, value);
    return line.done();
}

std::string summary_row_line(const diagnostic_identity_t& recorder, const diagnostic_summary_t& summary)
{
    Line line = recorder_fields(recorder, "timing_summary");
    // The clock is named in the row because its instants compare only with others from the same
    // host. The dropped count is derived: 40000 rows seen and 32768 stored give 7232. It cannot
    // wrap, since record_timing raises seen before it stores a row.
    return line.text("clock", "steady_clock_nanoseconds_same_host")
        .text("thread_id_basis", "corvix_get_current_tid")
        .number("capacity", diagnostic_timing_capacity)
        .number("row_bytes", sizeof(diagnostic_timing_t))
        .number("seen", summary.seen)
        .number("stored", summary.stored)
        .number("dropped", summary.seen - summary.stored)
        .number("append_ns_total", summary.append_ns_total)
        .number("append_ns_max", summary.append_ns_max)
        .phase("submit_admission", summary.submit_admission)
        .phase("admission_release", summary.admission_release)
        .phase("reaper_wait", summary.reaper_wait)
        .phase("wait_return_release", summary.wait_return_release)
        .phase("retained_reply_call", summary.retained_reply_call)
        .phase("reply_call", summary.reply_call)
        .done();
}

} // namespace qvx::binary_rpc_detail
