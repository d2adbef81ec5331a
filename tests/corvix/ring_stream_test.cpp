// Whole streams between processes: every record arrives intact and in order,
// and a reader misses records only where it was told of an eviction, over
// exactly the interval it lost.

#include "support/probe_child.h"
#include "support/ring_place.h"
#include "support/ring_records.h"
#include "support/sanitized_build.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <memory>
#include <string>
#include <vector>

namespace corvix::test {
namespace {

class corvix_ring_stream : public Ring_test {};

TEST_F(corvix_ring_stream, a_writer_child_streams_100000_records_of_16_bytes_to_256_kib_to_four_reader_children)
{
    constexpr int records = 100000;
    // The stream is not timed: under ThreadSanitizer on a busy machine it takes minutes.
    constexpr auto streaming = 240s;
    std::uint64_t bytes = 0;
    for (int index = 0; index < records; ++index)
        bytes += record_size(index);
    ASSERT_GT(bytes, 100 * ring_size);
    std::vector<std::unique_ptr<Probe_child>> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.push_back(std::make_unique<Probe_child>(
            std::vector<std::string>{"ring", "read", place.path(), "s", "--frames", std::to_string(records),
                                     "--timeout-ms",
                                     std::to_string(std::chrono::milliseconds(streaming).count())},
            log_file("reader" + std::to_string(reader) + ".err")));
    }
    Probe_child writer({"ring", "write", place.path(), "s", "--frames", std::to_string(records), "--wait-readers", "4"},
                       log_file("writer.err"));
    const auto written = writer.read_json(streaming);
    ASSERT_TRUE(written.has_value()) << writer.standard_error();
    EXPECT_EQ((*written)["written"].toInt(), records);
    EXPECT_EQ(writer.wait(), 0);
    for (const auto& reader : readers) {
        const auto result = reader->read_json(streaming);
        ASSERT_TRUE(result.has_value()) << reader->standard_error();
        // Damaged, out of order, or past a gap that no eviction covered.
        EXPECT_EQ((*result)["corrupt"].toInt(), 0);
        const QJsonArray evicted = (*result)["evicted"].toArray();
        if (evicted.isEmpty()) {
            EXPECT_EQ((*result)["frames"].toInt(), records);
        }
        // The last records are missing only when an eviction took the stream's tail.
        if ((*result)["next"].toInt() != records) {
            ASSERT_FALSE(evicted.isEmpty());
            EXPECT_EQ(evicted.last().toArray()[1].toInteger(), static_cast<qint64>(bytes));
        }
        EXPECT_EQ(reader->wait(), 0);
    }
}

TEST_F(corvix_ring_stream, reader_threads_under_stress_report_every_gap)
{
    // A sanitizer slows the writer down to the slow readers' pace: it gets round the ring less often.
    const std::string seconds = sanitized_build ? "3" : "1";
    Probe_child stress({"ring", "stress", place.path(), "--readers", "4", "--slow", "2", "--seconds", seconds},
                       log_file("stress.err"));
    const auto result = stress.read_json(60s);
    ASSERT_TRUE(result.has_value()) << stress.standard_error();
    EXPECT_GT((*result)["frames"].toInt(), 0);
    EXPECT_EQ((*result)["corrupt"].toInt(), 0);
    EXPECT_EQ((*result)["unreported_gaps"].toInt(), 0);
    // The slow readers keep the writer out long enough to be evicted.
    EXPECT_GT((*result)["evictions"].toInt(), 0);
    EXPECT_EQ(stress.wait(), 0);
}

} // namespace
} // namespace corvix::test
