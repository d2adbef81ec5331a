/*
 * Splits a log record into its NUL-ended fields and offers helpers to test, trim and decode them.
 * The split and trimmed views copy nothing, so the record's bytes must outlive them; decoded_field
 * makes a string of its own.
 */
#include "app/commit_record_fields.h"

#include <cstdint>
#include <cstring>

namespace sorvane::git_log {
namespace {

bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

}

Commit_record_fields split_commit_record(QByteArrayView record)
{
    Commit_record_fields fields;
    const char* start = record.data();
    for (QByteArrayView& field : fields) {
        // The record must hold a NUL for each field, as k_log_format writes them.
        const char* nul = static_cast<const char*>(std::memchr(start, '\0', record.end() - start));
        field = QByteArrayView(start, nul);
        start = nul + 1;
    }
    return fields;
}

// Eight bytes at a time: every record of a long history passes here.
bool is_ascii(QByteArrayView bytes)
{
    constexpr std::uint64_t high_bits = 0x8080808080808080u;
    const char* at = bytes.data();
    const char* const end = at + bytes.size();
    std::uint64_t any = 0;
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        // Copying avoids an unaligned read.
        std::memcpy(&word, at, sizeof word);
        any |= word;
    }
    for (; at < end; ++at)
        any |= static_cast<unsigned char>(*at);
    // One test covers all bytes, since UTF-8 sets the high bit in each byte of a non-ASCII
    // character: é is C3 A9.
    return (any & high_bits) == 0;
}

QByteArrayView ascii_trimmed(QByteArrayView bytes)
{
    qsizetype begin = 0;
    qsizetype end = bytes.size();
    while (begin < end && is_ascii_space(bytes[begin]))
        ++begin;
    while (end > begin && is_ascii_space(bytes[end - 1]))
        --end;
    return bytes.sliced(begin, end - begin);
}

QString decoded_field(QByteArrayView field)
{
    return QString::fromUtf8(field).trimmed();
}

}
