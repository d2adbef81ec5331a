#pragma once

// The record stream of the ring tests and `corvix_probe ring`: records of
// 16 bytes to 256 KiB, each a header (length, CRC32, index) and a payload
// made from its index, written back to back into a 2 MiB ring.

#include <corvix/detail/ipc/ring_reader.h>
#include <corvix/detail/ipc/ring_writer.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvix::test {

constexpr std::size_t ring_size = 2 * 1024 * 1024;
constexpr std::size_t largest_record = ring_size / 8;

struct Record_header {
    std::uint32_t length; // header included
    std::uint32_t crc;    // CRC32 of everything after this field
    std::uint64_t index;
};

static_assert(sizeof(Record_header) == 16);

std::uint32_t crc32(const void* data, std::size_t length);

// The length of record `index` in the test streams: mostly under 1 KiB, one
// in ten up to 256 KiB, and the extremes 16 B and 256 KiB every 1000 records.
std::size_t record_size(std::uint64_t index);

void fill_record(char* at, std::uint64_t index, std::size_t length);
bool record_intact(const char* record, std::size_t length);

// Writes record `index` of its stream size and publishes it; returns the head.
std::uint64_t write_record(Ring_W<char>& writer, std::uint64_t index);

// Slots whose reader holds a guard, that is, is in a reading session.
int reading_slots(const detail::Ring_control& control);

// Reads whole records the way frame readers do: the bytes are copied out
// under the slot's copy bit, so the writer cannot evict the reader or
// overwrite them meanwhile; checks run on the private copy.
class Record_reader {
public:
    struct Record {
        const char* bytes = nullptr; // valid until the next call
        std::size_t length = 0;
        std::uint64_t position = 0; // stream position of its first byte
    };

    // Like a frame reader, it parks at once in every wait after one that
    // found the ring caught up.
    explicit Record_reader(Ring_R<char>& reader);

    // The next record, or one without bytes when the reader stopped. A header
    // that cannot be a record's comes back with length 0, and the rest of
    // the range is dropped. Every touch of the ring is guarded: a ring file
    // cut meanwhile throws corrupted_ring_exception, as the reader's own calls do.
    Record next();

    // Intervals [from, to) of the stream lost to evictions, as they were reported.
    const std::vector<std::pair<std::uint64_t, std::uint64_t>>& evictions() const { return m_evictions; }

private:
    Record next_guarded();
    void report_eviction(std::uint64_t sequence);

    Ring_R<char>& m_reader;
    std::unique_ptr<char[]> m_buffer;
    Reading_range<char> m_range;
    std::uint64_t m_delivered = 0;
    Ring_wait_hint m_hint = Ring_wait_hint::normal;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> m_evictions;
};

// Follows a record stream: order and integrity, and gaps only where an
// eviction was reported exactly over them.
class Stream_check {
public:
    void add(const Record_reader::Record& record, const Record_reader& reader);

    std::uint64_t frames = 0;
    std::uint64_t corrupt = 0;
    std::uint64_t unreported_gaps = 0;
    std::uint64_t next_index = 0;

private:
    bool m_started = false;
    std::uint64_t m_last_end = 0;
    std::size_t m_evictions_seen = 0;
};

// The evictions as a JSON array of [from,to] pairs.
std::string evictions_json(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& evictions);

} // namespace corvix::test
