/*
 * Exercises Direct_native_backend on real directories. arm ties a number chosen by the test to a
 * directory, file operations then cause events, and collect_until gathers the reports in a map
 * under that number until a condition holds. The tests cover path spelling, streams shared by
 * nested directories, lost events and refusal at the watch limit. The fsevents hooks that pause
 * reading or cap watches take no backend, so their effect is not tied to one backend object.
 */
#include "filesystem_observation/direct_native_backend.h"
#include "tests/filesystem_observation/native_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <qvx/platform/fsevents.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace qvx::filesystem_observation;
using namespace qvx::filesystem_observation::detail;
using sorvane::test::collect_until;
using sorvane::test::has_event;
using sorvane::test::touch;
namespace fsevents = qvx::platform::fsevents;

namespace {

using Seen = std::map<unsigned long long, Direct_change>;

}

TEST(Direct_native_backend, arming_needs_an_existing_directory)
{
    QTemporaryDir temp;
    touch(temp.filePath("file"));
    Direct_native_backend backend;
    // A regular file, a missing path and an empty path must all be refused with the same text.
    for (const QString& path : {temp.filePath("file"), temp.filePath("missing"), QString()}) {
        QString error;
        EXPECT_FALSE(backend.arm(1, path, error)) << path.toStdString();
        EXPECT_EQ(error, "Directory is absent or its identity is unavailable");
    }
    // A refused arm must leave nothing behind: no registration is counted and the number has no
    // identity to match.
    EXPECT_EQ(backend.allocated_registrations(), 0u);
    EXPECT_FALSE(backend.identity_matches(1));
}

TEST(Direct_native_backend, reports_direct_entries_of_a_registration_only)
{
    QTemporaryDir temp;
    const QString directory = temp.filePath("dir");
    // The nested directories exist before arming, so their own creation is not among the events
    // under test.
    ASSERT_TRUE(QDir().mkpath(directory + "/deep/er"));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(7, directory, error)) << error.toStdString();
    EXPECT_EQ(backend.allocated_registrations(), 1u);
    EXPECT_EQ(backend.allocated_bytes(), Direct_native_backend::registration_bytes(directory));
    // An inotify watch with the records kept for it.
    EXPECT_EQ(Direct_native_backend::registration_bytes("/abc"), 4u * 4u + 4096u);
    EXPECT_TRUE(backend.identity_matches(7));

    // The nested file is touched first. Once the later file.txt has been reported, a wrong report
    // for hidden.txt would most likely have come in too, which gives the negative check below its
    // meaning.
    touch(directory + "/deep/er/hidden.txt");
    touch(directory + "/file.txt");
    Seen seen;
    ASSERT_TRUE(collect_until(
        backend, seen, [&] { return has_event(seen[7].batch, directory + "/file.txt", Event::created); }));
    EXPECT_FALSE(has_event(seen[7].batch, directory + "/deep/er/hidden.txt", Event::created));
    EXPECT_EQ(seen[7].batch.root, directory);
    EXPECT_FALSE(seen[7].lost);

    struct Step {
        const char* name;
        std::function<bool()> act;
        QString path;
        int kind;
    };
    // The order matters, since each step works on what the one before it left: file.txt is
    // changed, renamed to moved.txt and then removed, and child is made before it is removed. The
    // rename is expected under the new name.
    const Step steps[] = {
        {"modify",
         [&] {
             std::ofstream(QFile::encodeName(directory + "/file.txt").toStdString(), std::ios::app) << "y";
             return true;
         },
         directory + "/file.txt", Event::changed},
        {"rename", [&] { return QFile::rename(directory + "/file.txt", directory + "/moved.txt"); },
         directory + "/moved.txt", Event::moved},
        {"remove", [&] { return QFile::remove(directory + "/moved.txt"); }, directory + "/moved.txt",
         Event::removed},
        {"make directory", [&] { return QDir().mkdir(directory + "/child"); }, directory + "/child",
         Event::created},
        {"remove directory", [&] { return QDir().rmdir(directory + "/child"); }, directory + "/child",
         Event::removed},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Drops earlier reports so that only events collected from here on can satisfy this step.
        seen.clear();
        ASSERT_TRUE(step.act());
        EXPECT_TRUE(
            collect_until(backend, seen, [&] { return has_event(seen[7].batch, step.path, step.kind); }));
    }

    backend.retire(7);
    EXPECT_EQ(backend.allocated_registrations(), 0u);
    // Retiring a number that is already gone has to be harmless.
    backend.retire(7);
}

TEST(Direct_native_backend, reports_under_the_spelling_it_was_armed_with)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("real")));
    ASSERT_EQ(::symlink(QFile::encodeName(temp.filePath("real")).constData(),
                        QFile::encodeName(temp.filePath("link")).constData()),
              0);
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, temp.filePath("link"), error)) << error.toStdString();
    // The file is made through the real directory, but the report must carry the path through the
    // link, as that is what was armed.
    touch(temp.filePath("real/a.txt"));
    Seen seen;
    EXPECT_TRUE(collect_until(backend, seen, [&] {
        return has_event(seen[1].batch, temp.filePath("link/a.txt"), Event::created);
    }));
}

TEST(Direct_native_backend, registrations_below_a_root_share_its_stream_and_move_to_a_new_ancestor)
{
    QTemporaryDir temp;
    const QString x = temp.filePath("x");
    ASSERT_TRUE(QDir().mkpath(x + "/a/b"));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, x + "/a", error));
    ASSERT_TRUE(backend.arm(2, x + "/a/b", error));
    // Without the check against zero, two zero results would pass as a shared stream.
    const auto first = backend.serving_stream(1);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(backend.serving_stream(2), first);

    // x is the parent of the directory that came first, so the existing stream does not reach it.
    // Registrations 1 and 2 must end up on the stream that serves 3.
    ASSERT_TRUE(backend.arm(3, x, error));
    // Bytes are charged per registration, so the total is the plain sum even though all three
    // share one stream.
    EXPECT_EQ(backend.allocated_bytes(), Direct_native_backend::registration_bytes(x + "/a") +
                                             Direct_native_backend::registration_bytes(x + "/a/b") +
                                             Direct_native_backend::registration_bytes(x));
    const auto moved = backend.serving_stream(3);
    EXPECT_EQ(backend.serving_stream(1), moved);
    EXPECT_EQ(backend.serving_stream(2), moved);

    touch(x + "/a/b/new.txt");
    touch(x + "/top.txt");
    Seen seen;
    EXPECT_TRUE(collect_until(backend, seen, [&] {
        return has_event(seen[2].batch, x + "/a/b/new.txt", Event::created) &&
               has_event(seen[3].batch, x + "/top.txt", Event::created);
    })) << "moved registrations keep reporting on the new stream";
    // new.txt lies in x/a/b, one level below what registration 1 covers, so sharing a stream must
    // not widen what it reports.
    EXPECT_FALSE(has_event(seen[1].batch, x + "/a/b/new.txt", Event::created));
    backend.retire(2);
    // Registration 3 is the topmost directory of the shared stream. Retiring it must not silence
    // registration 1, which the touch below proves.
    backend.retire(3);
    EXPECT_EQ(backend.allocated_bytes(), Direct_native_backend::registration_bytes(x + "/a"));
    touch(x + "/a/after.txt");
    seen.clear();
    EXPECT_TRUE(collect_until(backend, seen,
                              [&] { return has_event(seen[1].batch, x + "/a/after.txt", Event::created); }));
}

TEST(Direct_native_backend, arming_the_file_system_root_keeps_the_watch_count_near_the_registrations)
{
    QTemporaryDir temp;
    const int registrations = 6;
    for (int i = 0; i < registrations; ++i)
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QString("d%1/inner").arg(i))));
    // The counter is not per backend, so the test compares with this starting value instead of
    // assuming zero.
    const auto before = fsevents::counters().watches;
    Direct_native_backend backend;
    QString error;
    for (int i = 0; i < registrations; ++i)
        ASSERT_TRUE(backend.arm(i + 1, temp.filePath(QString("d%1/inner").arg(i)), error))
            << error.toStdString();
    // Opening a file in a watched directory arms its parent and so, in the end, "/".
    ASSERT_TRUE(backend.arm(100, "/", error)) << error.toStdString();
    for (int i = 0; i < registrations; ++i)
        EXPECT_EQ(backend.serving_stream(i + 1), backend.serving_stream(100));

    // "/", the chain down to the temporary directory, and one or two per registration.
    const auto depth = static_cast<std::uint64_t>(QDir::cleanPath(temp.path()).count('/'));
    EXPECT_LE(fsevents::counters().watches, before + 1 + depth + 2 * registrations);

    // Directory d4 was armed as number 4 + 1 = 5, hence seen[5] below.
    touch(temp.filePath("d4/inner/x.txt"));
    Seen seen;
    EXPECT_TRUE(collect_until(backend, seen, [&] {
        return has_event(seen[5].batch, temp.filePath("d4/inner/x.txt"), Event::created);
    }));

    for (int i = 0; i < registrations; ++i)
        backend.retire(i + 1);
    backend.retire(100);
    // The count must return exactly to the start, so a watch left over from moving registrations
    // to the new stream would show here.
    EXPECT_EQ(fsevents::counters().watches, before);
}

TEST(Direct_native_backend, backends_sharing_a_directory_keep_their_own_watches)
{
    QTemporaryDir temp;
    Direct_native_backend kept;
    QString error;
    ASSERT_TRUE(kept.arm(1, temp.path(), error));
    {
        Direct_native_backend other;
        // Both backends use number 1 for the same directory, so numbers have meaning only within
        // one backend.
        ASSERT_TRUE(other.arm(1, temp.path(), error));
        touch(temp.filePath("both.txt"));
        Seen seen;
        EXPECT_TRUE(collect_until(other, seen, [&] {
            return has_event(seen[1].batch, temp.filePath("both.txt"), Event::created);
        }));
    }
    // other was destroyed at the end of the block above, so this event can reach kept only if its
    // watch survived.
    touch(temp.filePath("after.txt"));
    Seen seen;
    EXPECT_TRUE(collect_until(kept, seen, [&] {
        return has_event(seen[1].batch, temp.filePath("after.txt"), Event::created);
    })) << "destroying one backend leaves the other's inotify watch in place";
}

TEST(Direct_native_backend, a_decomposed_unicode_name_is_reported_as_spelled)
{
    // On ext4 the NFC and NFD spellings of one name are two directories.
    QTemporaryDir temp;
    // This name is a plain e followed by the combining accent U+0301, while the next one uses the
    // single character U+00E9. They look alike on screen but differ in bytes.
    const QString decomposed = temp.filePath(QString::fromUtf8("cafe\xCC\x81"));
    const QString composed = temp.filePath(QString::fromUtf8("caf\xC3\xA9"));
    ASSERT_TRUE(QDir().mkpath(decomposed));
    ASSERT_TRUE(QDir().mkpath(composed));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, decomposed, error)) << error.toStdString();
    // The other directory's file comes first, so a mix-up would most likely be visible by the time
    // mine.txt is reported.
    touch(composed + "/other.txt");
    touch(decomposed + "/mine.txt");
    Seen seen;
    ASSERT_TRUE(collect_until(
        backend, seen, [&] { return has_event(seen[1].batch, decomposed + "/mine.txt", Event::created); }));
    // Two mistakes are ruled out: reporting the other file under the armed spelling, and passing
    // it on under its own.
    EXPECT_FALSE(has_event(seen[1].batch, decomposed + "/other.txt", Event::created));
    EXPECT_FALSE(has_event(seen[1].batch, composed + "/other.txt", Event::created));
    EXPECT_EQ(seen[1].batch.root, decomposed);
}

TEST(Direct_native_backend, a_renamed_or_removed_directory_changes_its_registration)
{
    QTemporaryDir temp;
    const QString x = temp.filePath("x");
    ASSERT_TRUE(QDir().mkpath(x + "/b"));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, x, error));
    ASSERT_TRUE(backend.arm(2, x + "/b", error));

    // Only the child is renamed here. Its parent stays armed as registration 1 and is renamed in
    // the second half.
    ASSERT_TRUE(QDir().rename(x + "/b", x + "/c"));
    Seen seen;
    ASSERT_TRUE(collect_until(backend, seen, [&] { return seen[2].lost; }));
    EXPECT_EQ(seen[2].batch.reason, Native_reason::registration_changed);
    EXPECT_EQ(seen[2].batch.detail, "FSEvents directory path changed");
    // The armed path no longer leads to the directory that was armed, so the identity check must
    // fail as well.
    EXPECT_FALSE(backend.identity_matches(2));

    const auto old_stream = backend.serving_stream(1);
    ASSERT_TRUE(QDir().rename(x, temp.filePath("z")));
    seen.clear();
    ASSERT_TRUE(collect_until(backend, seen, [&] { return seen[1].lost; }));
    EXPECT_EQ(seen[1].batch.reason, Native_reason::registration_changed);
    // Either the parent's view or the root's own watch may speak first.
    EXPECT_TRUE(seen[1].batch.detail == "FSEvents directory path changed" ||
                seen[1].batch.detail == "FSEvents directory registration changed")
        << seen[1].batch.detail.toStdString();

    // This creates a new directory under the old name x. Registration 1 was never retired, so the
    // test can tell whether the new one is wrongly attached to the stream of the renamed
    // directory.
    ASSERT_TRUE(QDir().mkpath(x + "/again"));
    ASSERT_TRUE(backend.arm(3, x + "/again", error)) << error.toStdString();
    EXPECT_NE(backend.serving_stream(3), old_stream) << "a lost root takes no new registrations";

    // Deleting the armed directory must end in the same reason as renaming it.
    ASSERT_TRUE(QDir(x + "/again").removeRecursively());
    seen.clear();
    ASSERT_TRUE(collect_until(backend, seen, [&] { return seen[3].lost; }));
    EXPECT_EQ(seen[3].batch.reason, Native_reason::registration_changed);
}

TEST(Direct_native_backend, a_kernel_overflow_gives_every_registration_a_loss)
{
    const long long queue_size = [] {
        std::ifstream input("/proc/sys/fs/inotify/max_queued_events");
        long long value = -1;
        input >> value;
        return value;
    }();
    // A file that cannot be read leaves the value at zero or below, which skips the test. The
    // upper bound limits the work: a queue of 200000 already means creating 101000 files.
    if (queue_size <= 0 || queue_size > 200000)
        GTEST_SKIP() << "max_queued_events is " << queue_size;
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("a")));
    ASSERT_TRUE(QDir().mkpath(temp.filePath("b")));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, temp.filePath("a"), error));
    ASSERT_TRUE(backend.arm(2, temp.filePath("b"), error));
    // Losses are compared with this snapshot, so only those caused below count.
    const auto before = backend.loss_counts();

    // With the reader stopped, nothing drains the kernel queue while the files are created, so it
    // can fill up.
    fsevents::testing::pause_reader(true);
    // For a queue of 16384 this makes 9192 files, so overflowing it relies on each file causing at
    // least two queued events.
    for (long long i = 0; i < queue_size / 2 + 1000; ++i) {
        const int fd = ::open(QFile::encodeName(temp.filePath(QString("a/%1").arg(i))).constData(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    fsevents::testing::pause_reader(false);

    Seen seen;
    // Files were created only in a, yet registration 2 on b must report the loss too, because an
    // inotify overflow does not say which directory it affected.
    ASSERT_TRUE(collect_until(
        backend, seen,
        [&] {
            return seen[1].batch.reason == Native_reason::events_lost &&
                   seen[2].batch.reason == Native_reason::events_lost;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(seen[2].batch.detail, "FSEvents lost event detail");
    EXPECT_TRUE(seen[2].batch.rescan);
    EXPECT_GT(backend.loss_counts().dropped_events, before.dropped_events);
}

TEST(Direct_native_backend, more_than_256_entries_in_one_callback_overflow_the_batch)
{
    QTemporaryDir temp;
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, temp.path(), error));
    // Held back so that all of them arrive in one callback.
    fsevents::testing::pause_reader(true);
    for (int i = 0; i < 300; ++i)
        touch(temp.filePath(QString("f%1").arg(i)));
    fsevents::testing::pause_reader(false);
    Seen seen;
    // Waits for the rescan flag instead of single files, since a batch over its budget need not
    // name each of the 300.
    ASSERT_TRUE(collect_until(backend, seen, [&] { return seen[1].batch.rescan; }));
    // The reason differs from the kernel overflow case, which reports events_lost: here the events
    // arrived but were too many to list.
    EXPECT_EQ(seen[1].batch.reason, Native_reason::reconcile);
    EXPECT_EQ(seen[1].batch.detail, "Native event detail budget exceeded");
    EXPECT_GE(backend.loss_counts().overflowed_callbacks, 1u);
}

TEST(Direct_native_backend, the_watch_limit_fails_arming_with_the_registration_text)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("root/sub")));
    ASSERT_TRUE(QDir().mkpath(temp.filePath("other")));
    Direct_native_backend backend;
    QString error;
    ASSERT_TRUE(backend.arm(1, temp.filePath("root"), error));
    // Setting the cap to the current count leaves existing watches alone and makes the next new
    // one fail.
    fsevents::testing::set_watch_limit(fsevents::counters().watches);
    // sub lies below the armed root and other lies beside it, so both ways of adding a directory
    // are tried and must give the same text.
    EXPECT_FALSE(backend.arm(2, temp.filePath("root/sub"), error));
    EXPECT_EQ(error, "FSEvents stream registration failed");
    EXPECT_FALSE(backend.arm(3, temp.filePath("other"), error));
    EXPECT_EQ(error, "FSEvents stream registration failed");
    // Zero removes the cap, which the successful arm at the end depends on.
    fsevents::testing::set_watch_limit(0);
    // Neither failed attempt may leave a registration, so only number 1 is counted and number 2
    // can be used again.
    EXPECT_EQ(backend.allocated_registrations(), 1u);
    EXPECT_TRUE(backend.arm(2, temp.filePath("root/sub"), error)) << "a later attempt succeeds";
}
