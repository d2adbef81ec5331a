/*
 * Makes a record stream whose lengths and payloads follow from the record index alone, and reads
 * it back with checks. A record is built in the ring's own memory and then published. On the other
 * side Record_reader copies one record at a time into its buffer and notes evictions as stream
 * intervals, and Stream_check uses the CRC and those intervals to tell reported losses from silent
 * ones. Check each record before asking for the next, because the buffer is reused.
 */
#include "ring_records.h"

#include <corvix/detail/ipc/ring_control.h>

#include <array>
#include <cstring>

namespace corvix::test {
namespace {

using Crc_tables = std::array<std::array<std::uint32_t, 256>, 8>;

// Slicing by eight, so that checking a stream of many megabytes stays quick.
const Crc_tables& crc_tables()
{
    static const Crc_tables s_tables = [] {
        Crc_tables tables{};
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            std::uint32_t crc = byte;
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
            tables[0][byte] = crc;
        }
        // Row k holds the CRC of a byte followed by k zero bytes, each row being the one before
        // moved on by one zero byte.
        for (std::uint32_t byte = 0; byte < 256; ++byte) {
            for (std::size_t slice = 1; slice < 8; ++slice)
                tables[slice][byte] = (tables[slice - 1][byte] >> 8) ^ tables[0][tables[slice - 1][byte] & 0xff];
        }
        return tables;
    }();
    return s_tables;
}

// Each step can be undone modulo 2^64, so two different indices never give the same draw.
std::uint64_t mix(std::uint64_t value)
{
    value ^= value >> 31;
    value *= 0x9e3779b97f4a7c15ULL;
    value ^= value >> 29;
    return value;
}

} // namespace

std::uint32_t crc32(const void* data, std::size_t length)
{
    const Crc_tables& t = crc_tables();
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::uint32_t crc = 0xffffffffu;
    while (length >= 8) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, bytes, 4);
        std::memcpy(&high, bytes + 4, 4);
        // The running CRC goes into the first four bytes only. The first byte has seven more after
        // it in the block, hence t[7], and the last has none, hence t[0].
        low ^= crc;
        crc = t[7][low & 0xff] ^ t[6][(low >> 8) & 0xff] ^ t[5][(low >> 16) & 0xff] ^ t[4][low >> 24] ^
              t[3][high & 0xff] ^ t[2][(high >> 8) & 0xff] ^ t[1][(high >> 16) & 0xff] ^ t[0][high >> 24];
        bytes += 8;
        length -= 8;
    }
    while (length-- > 0)
        crc = (crc >> 8) ^ t[0][(crc ^ *bytes++) & 0xff];
    // Empty input gives 0, the inverse of the starting value.
    return ~crc;
}

std::size_t record_size(std::uint64_t index)
{
    if (index % 1000 == 0)
        return largest_record;
    if (index % 1000 == 1)
        return sizeof(Record_header);
    const std::uint64_t draw = mix(index);
    // Nine draws in ten give 16 to 1023 bytes.
    if (draw % 10 != 0)
        return sizeof(Record_header) + (draw >> 8) % 1008;
    // Spread evenly over the powers of two from 1 KiB to 256 KiB.
    const unsigned exponent = 10 + static_cast<unsigned>((draw >> 8) % 8);
    // The exponent runs from 10 to 17 and the length from low to twice low. At 17 that is 131072
    // to 262144 bytes, so largest_record is reached but not passed.
    const std::size_t low = std::size_t{1} << exponent;
    return low + (draw >> 16) % (low + 1);
}

// Needs a length of at least 16. The CRC goes in last, since it covers the index and the whole
// payload.
void fill_record(char* at, std::uint64_t index, std::size_t length)
{
    Record_header header{static_cast<std::uint32_t>(length), 0, index};
    std::memcpy(at, &header, sizeof header);
    const std::uint64_t seed = index * 0x9e3779b97f4a7c15ULL;
    std::size_t offset = sizeof header;
    for (std::uint64_t word = 0; offset + 8 <= length; offset += 8, ++word) {
        const std::uint64_t value = seed + word;
        std::memcpy(at + offset, &value, 8);
    }
    // The tail takes the seed's bytes: with length 27, one word fills 16 to 23 and bytes 24 to 26
    // get seed bytes 0 to 2.
    for (; offset < length; ++offset)
        at[offset] = static_cast<char>(seed >> (8 * (offset % 8)));
    header.crc = crc32(at + 8, length - 8);
    std::memcpy(at + 4, &header.crc, sizeof header.crc);
}

bool record_intact(const char* record, std::size_t length)
{
    // Must come first: it keeps the header read inside the record and length - 8 from wrapping
    // around.
    if (length < sizeof(Record_header))
        return false;
    Record_header header;
    std::memcpy(&header, record, sizeof header);
    return header.length == length && header.crc == crc32(record + 8, length - 8);
}

std::uint64_t write_record(Ring_W<char>& writer, std::uint64_t index)
{
    const std::size_t length = record_size(index);
    fill_record(writer.prepare_write(length, 1), index, length);
    return writer.done_writing();
}

int reading_slots(const detail::Ring_control& control)
{
    int reading = 0;
    for (const detail::Reader_slot& slot : control.reader_slots) {
        // One load per slot, so that status and guard bit come from the same moment.
        const std::uint32_t state = detail::shared(slot.state).load();
        reading += detail::slot_state::status(state) == detail::slot_state::status_active &&
                   (state & detail::slot_state::guard_bit) != 0;
    }
    return reading;
}

Record_reader::Record_reader(Ring_R<char>& reader) : m_reader(reader), m_buffer(new char[largest_record]) {}

Record_reader::Record Record_reader::next()
{
    // The head and the records are read straight from the ring's mappings, which its files' cut turns to zeros.
    return m_reader.guarded([this] { return next_guarded(); });
}

// Serves what is left of the current range first and waits for new data only when that is used up.
// Once begin_copy has succeeded, every return passes end_copy.
Record_reader::Record Record_reader::next_guarded()
{
    using Copy_start = Ring_R<char>::Copy_start;
    if (!m_reader.reading()) {
        m_reader.start_reading(0);
        m_delivered = m_reader.reading_sequence();
    }
    detail::Spin_backoff backoff;
    for (;;) {
        while (m_range.empty()) {
            m_reader.done_reading_new_data();
            report_eviction(m_reader.reading_sequence());
            // Taken before it may change: the first wait at the head still uses the old hint, and
            // later ones park at once.
            const Ring_wait_hint hint = m_hint;
            if (m_reader.reading_sequence() == detail::shared(m_reader.control()->leading_sequence).load())
                m_hint = Ring_wait_hint::park_at_once;
            m_range = m_reader.wait_for_new_data(hint);
            report_eviction(m_reader.reading_sequence() - m_range.size());
            if (m_range.empty() && m_reader.stopped())
                return {};
        }
        Ring_R<char>::Local_read_lock lock(m_reader);
        // The reader may have been stopped since the wait, so this is asked again under the lock.
        if (!m_reader.reading() || m_reader.stopped())
            return {};
        const Copy_start start = m_reader.begin_copy();
        if (start == Copy_start::gone)
            return {};
        if (start == Copy_start::not_ready) {
            lock.unlock();
            backoff.spin();
            continue;
        }
        if (start == Copy_start::evicted) {
            lock.unlock();
            // The evicted range is no longer ours to read. Emptying it sends the next pass back to
            // waiting for fresh data.
            m_range = {};
            lock.lock();
            m_reader.handle_eviction(lock, m_reader.reading());
            lock.unlock();
            report_eviction(m_reader.reading_sequence());
            continue;
        }
        // The reading sequence is already at the range's end: at 5000 with 1200 bytes left, this
        // record starts at 3800.
        const std::uint64_t position = m_reader.reading_sequence() - m_range.size();
        Record_header header{};
        if (m_range.size() >= sizeof header)
            std::memcpy(&header, m_range.begin, sizeof header);
        // Checked before the copy, as the length comes from the ring. A range shorter than a
        // header leaves the length 0 and fails here too.
        if (header.length < sizeof header || header.length > largest_record || header.length > m_range.size()) {
            m_range = {};
            m_delivered = m_reader.reading_sequence();
            m_reader.end_copy();
            return {m_buffer.get(), 0, position};
        }
        std::memcpy(m_buffer.get(), m_range.begin, header.length);
        m_range.begin += header.length;
        m_delivered = m_reader.reading_sequence() - m_range.size();
        m_reader.end_copy();
        return {m_buffer.get(), header.length, position};
    }
}

void Record_reader::report_eviction(std::uint64_t sequence)
{
    if (!m_reader.take_eviction_report())
        return;
    // The lost interval starts where the last delivered record ended, not where the evicted range
    // did.
    m_evictions.emplace_back(m_delivered, sequence);
    m_delivered = sequence;
}

void Stream_check::add(const Record_reader::Record& record, const Record_reader& reader)
{
    const auto& evictions = reader.evictions();
    if (!record_intact(record.bytes, record.length)) {
        // next_index and m_last_end stay at the last good record, which the next good one is then
        // compared with.
        ++corrupt;
        m_evictions_seen = evictions.size();
        return;
    }
    Record_header header;
    std::memcpy(&header, record.bytes, sizeof header);
    if (m_started && header.index != next_index) {
        // Reported intervals must lead from the last record's end to this record.
        std::uint64_t covered = m_last_end;
        // Intervals are chained: from a last end of 4000, [4000, 9000) and [9000, 12000) explain a
        // record at 12000. One that starts elsewhere is passed over.
        for (std::size_t at = m_evictions_seen; at < evictions.size(); ++at) {
            if (evictions[at].first == covered)
                covered = evictions[at].second;
        }
        if (covered != record.position || header.index < next_index)
            ++unreported_gaps;
    }
    m_evictions_seen = evictions.size();
    ++frames;
    next_index = header.index + 1;
    m_last_end = record.position + record.length;
    m_started = true;
}

std::string evictions_json(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& evictions)
{
    std::string text = "[";
    for (const auto& [from, to] : evictions) {
        if (text.size() > 1)
            text += ',';
        text += "[" + std::to_string(from) + "," + std::to_string(to) + "]";
    }
    return text + "]";
}

} // namespace corvix::test
