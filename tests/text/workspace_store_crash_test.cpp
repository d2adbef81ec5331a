/*
 * Kills a forked child while it writes checkpoints and checks from the parent that the directory
 * still loads as one whole commit. The child gives every commit a number, kept both in the
 * manifest and in the text of one record, and sends it through a pipe only after the commit
 * succeeded. The parent reaps the child before it reads the directory, then compares the stored
 * number with the last one reported. One test kills at seeded but arbitrary moments, the other at
 * a fixed step inside the write.
 */
#include "tests/support/process_signal.h"
#include "text/workspace_store.h"

#include <QDir>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qvx::text::workspace::Load_result;
using qvx::text::workspace::Record;

// The commit number travels in next_document. The record "typed" is rewritten by each commit,
// while "kept" is written once and carried along.
QJsonObject numbered_manifest(quint64 number)
{
    return {
        {QStringLiteral("open_document_ids"), QJsonArray{QStringLiteral("kept"), QStringLiteral("typed")}},
        {QStringLiteral("next_document"), QString::number(number)}};
}

// An empty workspace has no such member, and the empty string converts to 0, so the first commit
// gets number 1.
quint64 manifest_number(const Load_result& loaded)
{
    return loaded.manifest.value(QStringLiteral("next_document")).toString().toULongLong();
}

// The number stands in each of the 4000 lines, so text mixed from two commits can't match; the
// size also gives a kill more time to land inside the write.
Record numbered_record(const QString& id, quint64 number)
{
    QByteArray text;
    for (int line = 0; line < 4000; ++line)
        text += "line " + QByteArray::number(number) + ' ' + QByteArray::number(line) + '\n';
    return {QJsonObject{{QStringLiteral("document_id"), id}}, text, {}};
}

// Says who ends the child: the parent at any point, or the child itself when the store calls its
// check.
enum class Child_end { killed_from_outside, killed_in_still_current };

// Runs in the child: commits forever, reporting each committed number on the pipe.
[[noreturn]] void commit_forever(const QString& directory, int report, Child_end end)
{
    Load_result loaded = qvx::text::workspace::read_workspace(directory);
    // The exit codes 2, 3 and 4 tell the failed step apart; the parent prints the code when the
    // child was not ended by a signal.
    if (!loaded.ok)
        _exit(2);
    // Continues from what the previous child left: if the manifest holds 7, this child starts with
    // 8.
    QHash<QString, QString> names = loaded.record_names;
    for (quint64 number = manifest_number(loaded) + 1;; ++number) {
        QHash<QString, Record> records{
            {QStringLiteral("typed"), numbered_record(QStringLiteral("typed"), number)}};
        // With no earlier names there is no stored "kept" to refer to, so the first commit must
        // supply it. Later ones pass its name on in names.
        if (names.isEmpty())
            records.insert(QStringLiteral("kept"), numbered_record(QStringLiteral("kept"), 0));
        const auto still_current = [end] {
            if (end == Child_end::killed_in_still_current)
                ::raise(SIGKILL);
            return true;
        };
        const auto result = qvx::text::workspace::write_workspace(directory, numbered_manifest(number),
                                                                  records, names, still_current);
        if (!result.ok)
            _exit(3);
        names = result.record_names;
        // Sent only after success, so each number the parent reads stands for a finished commit. A
        // write this small to a pipe is not split, so the parent never sees half a number.
        if (::write(report, &number, sizeof number) != sizeof number)
            _exit(4);
    }
}

QStringList record_files(const QString& directory)
{
    return QDir(directory).entryList({QStringLiteral("*.qvxtext")}, QDir::Files);
}

TEST(Workspace_store_crash, a_killed_writer_leaves_the_last_reported_or_the_in_flight_checkpoint)
{
    QTemporaryDir root;
    const QString directory = root.filePath(QStringLiteral("workspace"));
    std::mt19937 random(4021);
    quint64 last_reported = 0;
    for (int moment = 0; moment < 40; ++moment) {
        SCOPED_TRACE(moment);
        int pipe_ends[2];
        ASSERT_EQ(::pipe(pipe_ends), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe_ends[0]);
            commit_forever(directory, pipe_ends[1], Child_end::killed_from_outside);
        }
        ::close(pipe_ends[1]);
        const int commits = 1 + int(random() % 4);
        for (int seen = 0; seen < commits; ++seen) {
            quint64 number = 0;
            // Blocks until the child has committed, so the kill comes after at least one finished
            // commit.
            ASSERT_EQ(::read(pipe_ends[0], &number, sizeof number), ssize_t(sizeof number));
            last_reported = number;
        }
        // A seeded spin moves the kill to different places inside the next write.
        volatile quint64 spin = 0;
        for (quint32 i = random() % 2000000; i > 0; --i)
            spin = spin + i;
        ASSERT_EQ(sorvane::test::signal_process(child, SIGKILL), 0);
        int status = 0;
        // Once the child is gone and the parent has closed its own write end, the pipe reports its
        // end. Otherwise the loop below would block.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A busy machine lets the child commit more while the spin runs: its last report counts.
        for (quint64 number = 0; ::read(pipe_ends[0], &number, sizeof number) == ssize_t(sizeof number);)
            last_reported = number;
        ::close(pipe_ends[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << WEXITSTATUS(status);

        const Load_result loaded = qvx::text::workspace::read_workspace(directory);
        ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
        const quint64 stored = manifest_number(loaded);
        // The kill may fall between the commit and its report. After a last report of 5 the
        // directory may therefore hold 5 or 6, but nothing older or newer.
        EXPECT_TRUE(stored == last_reported || stored == last_reported + 1)
            << stored << " after " << last_reported;
        EXPECT_EQ(loaded.records.value(QStringLiteral("typed")).current_bytes,
                  numbered_record(QStringLiteral("typed"), stored).current_bytes);
        last_reported = stored;
        // Looks at all record files, not just those the manifest names, so a half-written record
        // under a final name would be found.
        for (const QString& name : record_files(directory)) {
            QString error;
            EXPECT_TRUE(qvx::text::workspace::read_record(directory, name, nullptr, error, nullptr))
                << name.toStdString() << ": " << error.toStdString();
        }
    }
}

TEST(Workspace_store_crash, a_kill_inside_the_currency_check_keeps_the_old_manifest_until_the_next_commit)
{
    QTemporaryDir root;
    const QString directory = root.filePath(QStringLiteral("workspace"));
    const auto first = qvx::text::workspace::write_workspace(
        directory, numbered_manifest(1),
        {{QStringLiteral("kept"), numbered_record(QStringLiteral("kept"), 0)},
         {QStringLiteral("typed"), numbered_record(QStringLiteral("typed"), 1)}},
        {}, {});
    ASSERT_TRUE(first.ok) << first.error.toStdString();

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child dies inside its first write, before it would report, so no pipe is needed and -1
    // stands in its place.
    if (child == 0)
        commit_forever(directory, -1, Child_end::killed_in_still_current);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    const Load_result loaded = qvx::text::workspace::read_workspace(directory);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(manifest_number(loaded), 1u);
    // The three are "kept", "typed" from commit 1 and "typed" from the attempt at commit 2. The
    // new record is thus written before the check, and the manifest is replaced only after it.
    EXPECT_EQ(record_files(directory).size(), 3) << "the record of the dropped attempt is an orphan";

    // Passes the names just loaded, so "kept" is carried over without being written again.
    const auto next = qvx::text::workspace::write_workspace(
        directory, numbered_manifest(2),
        {{QStringLiteral("typed"), numbered_record(QStringLiteral("typed"), 2)}}, loaded.record_names, {});
    ASSERT_TRUE(next.ok) << next.error.toStdString();
    // Both lists are sorted because the values of a hash come in no fixed order.
    QStringList files = record_files(directory);
    QStringList named = next.record_names.values();
    files.sort();
    named.sort();
    EXPECT_EQ(files, named) << "the next commit removes the orphans";
}

}
