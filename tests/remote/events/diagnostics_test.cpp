// The diagnostics of binary worker-event replies as written to the file: which milestones produce rows, the
// failure text kept as hexadecimal, the timing rows and the summary, and no file at all when switched off.

#include "reply_recording.h"

#include "remote/binary_rpc_diagnostics.h"
#include "tests/corvix/support/scoped_environment.h"
#include "tests/corvix/support/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

namespace qvx::test {
namespace {

using binary_rpc_detail::Binary_rpc_diagnostics;
using binary_rpc_detail::diagnostic_timing_t;
using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

// A key missing from the row reads as 0 here, so an expected 0 also passes when the field is
// absent. The key is printed on a mismatch because the loop gives one source line for all fields.
void expect_fields(const QJsonObject& row, std::initializer_list<std::pair<const char*, qint64>> fields)
{
    for (const auto& [key, value] : fields)
        EXPECT_EQ(row.value(key).toInteger(), value) << key;
}

// The tests read the variable through this one name. The fixture points it at a fresh directory,
// and single tests unset, empty or redirect it before a recorder is created.
constexpr const char* variable = "QVX_BINARY_RPC_DIAGNOSTIC_DIR";

class remote_events_diagnostics : public ::testing::Test {
protected:
    // The name depends only on the process id, so the recorders a test creates in this process
    // share one file, and rows() reads their lines together.
    std::string file() const { return directory.file("binary-rpc-" + std::to_string(::getpid()) + ".jsonl"); }
    std::vector<QJsonObject> rows() const { return read_json_lines(file()); }

    // Runs `use` on a reply set recording into the directory, then lets the set and its recorder go.
    void with_replies(const std::function<void(QVX_Deferred_rpc_replies&, Reply_recording&)>& use)
    {
        // The recording is declared outside the inner block so that it outlives the set, which may
        // still send through it while being destroyed. Once the block ends, the rows written by
        // closing and destroying the set are in the file, so a test can read them as soon as this
        // returns.
        Reply_recording recording;
        {
            QVX_Deferred_rpc_replies replies(Manual_clock::clock());
            use(replies, recording);
        }
    }

    Handle retain(QVX_Deferred_rpc_replies& replies, Reply_recording& recording, int reply = 0)
    {
        return replies.retain(recording.sender(reply), Manual_clock::wall_ms.load() + 60'000, std::nullopt);
    }

    // Must stay before `environment`: members are initialised in declaration order and the
    // variable's value is taken from this directory's path. Destruction runs the other way, so the
    // variable is restored while the directory still exists.
    corvix::test::Temp_dir directory;
    corvix::test::Scoped_environment environment{variable, directory.path()};
};

TEST_F(remote_events_diagnostics, no_recorder_and_no_file_while_the_variable_is_unset_or_empty)
{
    // A null entry stands for an unset variable and "" for one that is set but empty; both have to
    // switch the recorder off.
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(value ? "empty" : "unset");
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
        // Null is the normal result when diagnostics are off, so code that holds a recorder has to
        // cope with having none.
        EXPECT_EQ(Binary_rpc_diagnostics::create("replies", this), nullptr);
        with_replies([&](auto& replies, auto& recording) {
            // One failed reply and one released at the end of the lambda take both finishing paths
            // through the set without a recorder.
            retain(replies, recording)->fail("x");
            auto held = retain(replies, recording);
        });
        // Checks the whole directory and not just file(), so a file under another name would be
        // caught too.
        EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
    }
}

TEST_F(remote_events_diagnostics, a_missing_directory_writes_nothing_and_changes_no_reply)
{
    // The subdirectory is never created, so the variable is set but no file can be opened below
    // it.
    setenv(variable, directory.file("missing").c_str(), 1);
    Reply_recording recording;
    {
        QVX_Deferred_rpc_replies replies(Manual_clock::clock());
        retain(replies, recording, 1).reset();
    }
    // The reply still gets its single empty text, which is what a release without a failure sends,
    // although nothing could be recorded.
    EXPECT_EQ(recording.texts_of(1), std::vector<std::string>{""});
    EXPECT_FALSE(std::filesystem::exists(directory.file("missing")));
}

TEST_F(remote_events_diagnostics, milestone_rows_of_a_reply_set)
{
    // `events` is the exact list of milestone rows in file order, so a missing, repeated or
    // misplaced row fails the case.
    struct Case {
        const char* name;
        std::function<void(QVX_Deferred_rpc_replies&, Reply_recording&)> use;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"a reply answered by the close",
         [&](auto& replies, auto& recording) {
             auto held = retain(replies, recording);
             // The reply is still held, so the close itself answers it with this text. That counts
             // as a failure, and its row comes before first_close although the close caused it.
             // Dropping the handle afterwards adds no further row.
             replies.close("Binary delivery receiver was retired");
         },
         {"first_created", "first_failure", "first_close", "final"}},
        {"two replies released, one creation row",
         [&](auto& replies, auto& recording) {
             // Both handles live until the lambda ends, so two replies are in flight together; the
             // second creation and the second success add no row.
             auto first = retain(replies, recording);
             auto second = retain(replies, recording);
         },
         {"first_created", "first_success", "first_close", "final"}},
        {"nine successes",
         [&](auto& replies, auto& recording) {
             // Each handle is released at once, so the replies finish one by one. The ninth
             // success brings window_reused, which eight successes followed by a failure do not.
             for (int reply = 0; reply < 9; ++reply)
                 retain(replies, recording).reset();
         },
         {"first_created", "first_success", "window_reused", "first_close", "final"}},
        {"a failure first, then nine successes",
         [&](auto& replies, auto& recording) {
             // With the failure first, the later successes give no first_success row, so that row
             // stands for a success with no failure before it. window_reused still appears.
             retain(replies, recording)->fail("no");
             for (int reply = 0; reply < 9; ++reply)
                 retain(replies, recording).reset();
         },
         {"first_created", "first_failure", "window_reused", "first_close", "final"}},
        {"eight successes, then a failure ninth",
         [&](auto& replies, auto& recording) {
             for (int reply = 0; reply < 8; ++reply)
                 retain(replies, recording).reset();
             retain(replies, recording)->fail("no");
         },
         {"first_created", "first_success", "first_failure", "first_close", "final"}},
        {"a failure among held replies shows before the close",
         [&](auto& replies, auto& recording) {
             auto first = retain(replies, recording);
             auto second = retain(replies, recording);
             // This takes the one first_failure row. The close then fails the reply still held in
             // `first`, which adds no second one.
             second->fail("no");
             replies.close("Binary delivery receiver was retired");
         },
         {"first_created", "first_failure", "first_close", "final"}},
        {"a reply write that throws",
         [&](auto& replies, auto& recording) {
             // The second argument makes the sender throw when the reply is written. The handle is
             // released without fail(), yet the set records a failure because the write did not
             // succeed.
             replies.retain(recording.sender(0, true), Manual_clock::wall_ms.load() + 60'000, std::nullopt)
                 .reset();
         },
         {"first_created", "first_failure", "first_close", "final"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The cases share one file name within the process, so without this each case would also
        // read the rows of those before it.
        std::filesystem::remove(file());
        with_replies(test.use);
        std::vector<std::string> events;
        for (const QJsonObject& row : rows()) {
            ASSERT_FALSE(row.contains("unparsed")) << row.value("unparsed").toString().toStdString();
            const std::string event = row.value("event").toString().toStdString();
            // Timing rows depend on the number of replies and have their own tests, so only the
            // milestones are compared here.
            if (event != "timing" && event != "timing_summary")
                events.push_back(event);
        }
        EXPECT_EQ(events, test.events);
    }
}

TEST_F(remote_events_diagnostics, event_rows_carry_the_counters_and_the_first_failure)
{
    // Longer than the 384 bytes the row keeps, so the text has to be cut and marked as truncated.
    const std::string long_failure(400, 'x');
    with_replies([&](auto& replies, auto& recording) {
        // Held until the lambda ends, so the second and third replies start and finish while this
        // one is in flight.
        auto first = retain(replies, recording);
        retain(replies, recording)->fail(long_failure);
        retain(replies, recording).reset();
        // Far short of the 60 s deadline passed by retain(), yet the final row counts one expired
        // reply, so the set applies a shorter limit of its own.
        Manual_clock::advance_ms(6'000);
    });
    const auto all = rows();
    const auto created = rows_with_event(all, "first_created");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0].value("kind").toString(), "replies");
    EXPECT_EQ(created[0].value("pid").toInteger(), ::getpid());
    expect_fields(created[0], {{"created", 1}, {"in_flight", 1}, {"sequence", 1}, {"request", 1}});

    const auto failure = rows_with_event(all, "first_failure");
    ASSERT_EQ(failure.size(), 1u);
    EXPECT_EQ(failure[0].value("outcome").toString(), "reply");
    EXPECT_EQ(failure[0].value("error_truncated").toInteger(), 1);
    // 'x' is byte 0x78, so the 384 bytes kept become 384 times "78", which is 768 digits.
    std::string hex;
    for (int byte = 0; byte < 384; ++byte)
        hex += "78";
    EXPECT_EQ(failure[0].value("error_hex").toString().toStdString(), hex);
    // The counters are those at the moment of the failure: two replies created, the second one
    // finished and the first still in flight. A failure text is a reply as well, so it counts as
    // sent. This is the second row, after first_created.
    expect_fields(failure[0], {{"request", 2},
                               {"released", 1},
                               {"failed", 1},
                               {"sent", 1},
                               {"created", 2},
                               {"in_flight", 1},
                               {"sequence", 2}});
    // The third reply did succeed, but only after the failure.
    EXPECT_TRUE(rows_with_event(all, "first_success").empty());

    // The first reply, released 6 s after its creation, expired.
    const auto final_row = rows_with_event(all, "final");
    ASSERT_EQ(final_row.size(), 1u);
    // The two failures are the long text and the expired reply. The peak is 2 and not 3 because
    // the second reply was finished before the third was retained.
    expect_fields(final_row[0], {{"created", 3},
                                 {"released", 3},
                                 {"in_flight", 0},
                                 {"sent", 3},
                                 {"send_started", 3},
                                 {"failed", 2},
                                 {"expired", 1},
                                 {"closed", 1},
                                 {"peak_in_flight", 2}});
}

TEST_F(remote_events_diagnostics, one_timing_row_per_finished_reply_then_the_summary)
{
    with_replies([&](auto& replies, auto& recording) {
        retain(replies, recording).reset();
        retain(replies, recording)->fail("no");
        replies.retain(recording.sender(0, true), Manual_clock::wall_ms.load() + 60'000, std::nullopt)
            .reset();
        // Created, never written: counted, no timing row.
        auto never = retain(replies, recording);
        // Answers the fourth reply, which is still held, and so gives the last "sent_error"
        // outcome.
        replies.close("Binary delivery receiver was retired");
    });
    const auto all = rows();
    const auto timings = rows_with_event(all, "timing");
    ASSERT_EQ(timings.size(), 4u);
    std::vector<QString> outcomes;
    for (const QJsonObject& row : timings) {
        outcomes.push_back(row.value("outcome").toString());
        EXPECT_GT(row.value("retained_ns").toInteger(), 0);
        // The instants must not run backwards from entering the finish to the start and end of the
        // reply call. Equal values are allowed because two clock reads can return the same number.
        EXPECT_GE(row.value("reply_call_begin_ns").toInteger(), row.value("finish_enter_ns").toInteger());
        EXPECT_GE(row.value("reply_call_end_ns").toInteger(), row.value("reply_call_begin_ns").toInteger());
        EXPECT_EQ(row.value("submit_thread_id").toInteger(),
                  timings[0].value("submit_thread_id").toInteger());
    }
    // Rows come in the order the replies were finished. A failure text that went out is
    // "sent_error", while "reply_exception" marks the write that threw.
    EXPECT_EQ(outcomes, (std::vector<QString>{"sent", "sent_error", "reply_exception", "sent_error"}));
    const auto summary = rows_with_event(all, "timing_summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].value("clock").toString(), "steady_clock_nanoseconds_same_host");
    expect_fields(summary[0],
                  {{"capacity", 32768}, {"row_bytes", 128}, {"seen", 4}, {"stored", 4}, {"dropped", 0}});
    EXPECT_EQ(summary[0].value("retained_reply_call").toObject().value("count").toInteger(), 4);
    EXPECT_EQ(summary[0].value("reply_call").toObject().value("count").toInteger(), 4);
    // No reply of this set has wait instants, so the phase is present with a count of 0.
    EXPECT_EQ(summary[0].value("reaper_wait").toObject().value("count").toInteger(), 0);
    // The summary comes after every timing row of its recorder.
    EXPECT_EQ(all.back().value("event").toString(), "timing_summary");
}

TEST_F(remote_events_diagnostics, phases_count_only_rows_with_both_instants)
{
    {
        // The recorder is fed by hand here so that the instants are known numbers. The enclosing
        // block destroys it before the rows are read, which puts the summary in the file.
        auto recorder = Binary_rpc_diagnostics::create("queue", this);
        ASSERT_TRUE(recorder);
        diagnostic_timing_t both;
        both.submit_begin_ns = 100;
        both.admitted_ns = 130;
        both.release_ns = 200;
        both.wait_begin_ns = 140;
        both.wait_return_ns = 190;
        recorder->record_timing(both);
        diagnostic_timing_t later = both;
        later.admitted_ns = 170;
        // Zero means the instant was never taken. This row therefore drops out of reaper_wait but
        // still counts in wait_return_release, whose two instants are set.
        later.wait_begin_ns = 0;
        recorder->record_timing(later);
    }
    const auto summary = rows_with_event(rows(), "timing_summary");
    ASSERT_EQ(summary.size(), 1u);
    const auto phase = [&](const char* name, const char* field) {
        return summary[0].value(name).toObject().value(field).toInteger();
    };
    struct Expected {
        const char* phase;
        qint64 count, total, max;
    };
    // Submit to admission is 130 - 100 = 30 and 170 - 100 = 70; admission to release is 200 - 130
    // = 70 and 200 - 170 = 30. Both give a total of 100 and a maximum of 70. The wait is 190 - 140
    // = 50 from the first row alone, and wait return to release is 10 in each. A phase without any
    // row stays at zero throughout.
    for (const Expected& expected :
         {Expected{"submit_admission", 2, 100, 70}, Expected{"admission_release", 2, 100, 70},
          Expected{"reaper_wait", 1, 50, 50}, Expected{"wait_return_release", 2, 20, 10},
          Expected{"retained_reply_call", 0, 0, 0}}) {
        SCOPED_TRACE(expected.phase);
        EXPECT_EQ(phase(expected.phase, "count"), expected.count);
        EXPECT_EQ(phase(expected.phase, "total_ns"), expected.total);
        EXPECT_EQ(phase(expected.phase, "max_ns"), expected.max);
    }
}

TEST_F(remote_events_diagnostics, a_full_timing_table_only_counts_what_it_drops)
{
    {
        auto recorder = Binary_rpc_diagnostics::create("queue", this);
        ASSERT_TRUE(recorder);
        diagnostic_timing_t row;
        row.outcome = "completed";
        // Five rows more than the table holds.
        for (int at = 0; at < 32768 + 5; ++at) {
            row.request = static_cast<std::uint64_t>(at + 1);
            recorder->record_timing(row);
        }
    }
    const auto all = rows();
    const auto timings = rows_with_event(all, "timing");
    ASSERT_EQ(timings.size(), 32768u);
    // Requests are numbered from 1, so a last stored request of 32768 shows that the earliest rows
    // are kept and the five latest are dropped, with nothing overwritten.
    EXPECT_EQ(timings.back().value("request").toInteger(), 32768);
    const auto summary = rows_with_event(all, "timing_summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].value("seen").toInteger(), 32773);
    EXPECT_EQ(summary[0].value("stored").toInteger(), 32768);
    EXPECT_EQ(summary[0].value("dropped").toInteger(), 5);
}

// Rows of several recorders written from several threads at once stay whole lines.
TEST_F(remote_events_diagnostics, lines_of_concurrent_recorders_never_mix)
{
    constexpr int threads = 4;
    std::vector<std::thread> writers;
    for (int thread = 0; thread < threads; ++thread)
        writers.emplace_back([&] {
            // Each thread has its own recording and reply set, so the only thing the writers share
            // is the file.
            Reply_recording recording;
            QVX_Deferred_rpc_replies replies;
            for (int reply = 0; reply < 200; ++reply) {
                auto handle = replies.retain(recording.sender(reply), UINT64_MAX, std::nullopt);
                // Mixes failures with successes; the long text of a set's first failure makes for
                // a long row, which would show a torn write more readily.
                if (reply % 3 == 0)
                    handle->fail(std::string(500, 'e'));
            }
        });
    for (auto& writer : writers)
        writer.join();
    const auto all = rows();
    // Four sets of 200 replies give 800 timing rows, and each set adds one summary of its own.
    EXPECT_EQ(rows_with_event(all, "timing").size(), threads * 200u);
    EXPECT_EQ(rows_with_event(all, "timing_summary").size(), static_cast<std::size_t>(threads));
    for (const QJsonObject& row : all)
        ASSERT_FALSE(row.contains("unparsed")) << row.value("unparsed").toString().toStdString();
}

} // namespace
} // namespace qvx::test
