/*
 * Exercises the file-event layer, which offers an FSEvents-like interface on top of inotify,
 * together with the serial queue, directory identity and case-sensitivity helpers beside it. In
 * the stream tests a Live_stream starts a stream on a temporary directory, the test changes the
 * disk, and callbacks arrive through the stream's queue in an Event_recorder. Since delivery is
 * asynchronous, a test either polls with wait_until or calls flush_sync before it looks. Checks
 * that something was not reported come after a flush, as otherwise they could pass merely by being
 * early. Counters, the reader pause and the watch limit are not tied to one stream, so tests
 * compare counters with earlier values and put the settings back.
 */
#include "tests/platform/fsevents_test_support.h"
#include "tests/support/event_wait.h"

#include <QTemporaryDir>
#include <qvx/platform/case_sensitivity.h>
#include <qvx/platform/directory_identity.h>
#include <qvx/platform/fsevents.h>
#include <qvx/platform/serial_queue.h>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace fsevents = qvx::platform::fsevents;
namespace flag = fsevents::event_flag;
using sorvane::test::Event_recorder;
using sorvane::test::system_path;
using sorvane::test::wait_until;
using sorvane::test::write_file;

namespace {

// An upper bound for polling, in milliseconds; a passing test goes on as soon as the event is
// seen.
constexpr int arrival_ms = 10000;

// Takes a stream down in the order the interface needs: stopped first, then invalidated, and
// released last, after which the pointer is dead. A unique_ptr skips its deleter for null, so a
// failed creation needs no check here.
struct Stream_deleter {
    void operator()(fsevents::Stream* stream) const
    {
        fsevents::stop(stream);
        fsevents::invalidate(stream);
        fsevents::release(stream);
    }
};

// A started stream over one root, calling back into a recorder.
struct Live_stream {
    Live_stream(const QString& root, unsigned flags, double latency = 0.01)
    {
        // Starting from the current event id keeps changes made before this point, such as a
        // test's own set-up, out of the record.
        stream.reset(fsevents::stream_create(&Event_recorder::callback, &recorder, {system_path(root)},
                                             fsevents::current_event_id(), latency, flags));
        if (stream) {
            // The queue has to be set before the start, because it is where callbacks are
            // delivered.
            fsevents::set_queue(stream.get(), &queue);
            started = fsevents::start(stream.get());
        }
    }
    ~Live_stream()
    {
        // The stream goes first so that no new callbacks are queued; the empty sync then waits for
        // those already on the queue while the recorder still exists.
        stream.reset();
        queue.sync([] {});
    }

    // Declared before the queue and the stream, so it is destroyed after both; the stream holds a
    // plain pointer to it.
    Event_recorder recorder;
    qvx::platform::Serial_queue queue;
    std::unique_ptr<fsevents::Stream, Stream_deleter> stream;
    // Stays false when creation fails as well, so asserting this one value covers both steps.
    bool started = false;
};

// Used where a test watches the root and chosen directories and wants events promptly. Tests that
// need events held back leave out no_defer and pass a long latency instead.
constexpr unsigned sparse_flags = fsevents::create_flag::no_defer | fsevents::create_flag::watch_root |
                                  fsevents::create_flag::file_events | fsevents::create_flag::sparse;

}

// The vector is declared outside the block because the queue's destructor still runs the last
// task, which writes to it.
TEST(Serial_queue, runs_tasks_in_order_and_sync_waits_for_them)
{
    std::vector<int> order;
    {
        qvx::platform::Serial_queue queue;
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        bool on_queue = false;
        queue.sync([&] { on_queue = queue.on_queue_thread(); });
        EXPECT_TRUE(on_queue);
        // Reading the vector without a lock works because the sync above returned only after the
        // 100 earlier tasks had finished.
        EXPECT_EQ(order.size(), 100u);
        EXPECT_FALSE(queue.on_queue_thread());
        queue.async([&order] { order.push_back(100); });
    }
    ASSERT_EQ(order.size(), 101u) << "destruction runs what was already queued";
    // The values 0 to 100 were queued in rising order, so a sorted vector means that no task
    // overtook another.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST(Serial_queue, a_task_run_in_place_by_sync_holds_back_what_is_queued_meanwhile)
{
    qvx::platform::Serial_queue queue;
    std::mutex mutex;
    std::vector<std::string> order;
    // Locked because the steps may be noted from this thread and from the queue's own.
    const auto note = [&](const char* step) {
        std::lock_guard lock(mutex);
        order.push_back(step);
    };
    bool on_queue = false;
    // The queue is idle, so the task runs on this thread, as the queue's own.
    queue.sync([&] {
        on_queue = queue.on_queue_thread();
        note("sync begins");
        // Queued while the sync task is still running, this must wait for "sync ends" even though
        // the queue's own thread is free.
        queue.async([&] { note("queued"); });
        note("sync ends");
    });
    EXPECT_TRUE(on_queue);
    EXPECT_FALSE(queue.on_queue_thread());
    // Waits for the queued step, so that the order can be read without the lock.
    queue.sync([] {});
    EXPECT_EQ(order, (std::vector<std::string>{"sync begins", "sync ends", "queued"}));
}

TEST(Directory_identity, follows_links_and_tells_a_recreated_directory_apart)
{
    QTemporaryDir temp;
    const QString directory = temp.filePath("d");
    ASSERT_TRUE(QDir().mkdir(directory));
    const auto first = qvx::platform::directory_identity(system_path(directory));
    ASSERT_TRUE(first);
    EXPECT_EQ(qvx::platform::directory_identity(system_path(directory)), first);

    ASSERT_EQ(::symlink(system_path(directory).c_str(), system_path(temp.filePath("link")).c_str()), 0);
    // The identity belongs to the directory reached, not to the path used: the link gives the same
    // value as its target.
    EXPECT_EQ(qvx::platform::directory_identity(system_path(temp.filePath("link"))), first);

    // ext4 hands the same inode number back at once; the file handle still differs.
    ASSERT_TRUE(QDir().rmdir(directory));
    ASSERT_TRUE(QDir().mkdir(directory));
    EXPECT_NE(qvx::platform::directory_identity(system_path(directory)), first);

    write_file(temp.filePath("file"));
    // A regular file, a missing path and an empty path give no identity at all, so none of them
    // can be mistaken for a directory.
    EXPECT_FALSE(qvx::platform::directory_identity(system_path(temp.filePath("file"))));
    EXPECT_FALSE(qvx::platform::directory_identity(system_path(temp.filePath("missing"))));
    EXPECT_FALSE(qvx::platform::directory_identity(""));
}

TEST(Case_sensitivity, real_directories_are_sensitive_and_non_directories_unknown)
{
    // No case-folding file system can be made on this kernel; the insensitive answers are
    // exercised through injected queries in the path key tests.
    QTemporaryDir temp;
    using qvx::platform::Case_sensitivity;
    EXPECT_EQ(qvx::platform::directory_case_sensitivity(system_path(temp.path())),
              Case_sensitivity::sensitive);
    // Relies on the machine's own /tmp being on a case-sensitive file system.
    EXPECT_EQ(qvx::platform::directory_case_sensitivity("/tmp"), Case_sensitivity::sensitive);
    write_file(temp.filePath("file"));
    EXPECT_EQ(qvx::platform::directory_case_sensitivity(system_path(temp.filePath("file"))),
              Case_sensitivity::unknown);
    EXPECT_EQ(qvx::platform::directory_case_sensitivity(system_path(temp.filePath("missing"))),
              Case_sensitivity::unknown);
}

// Each change is waited for before the next is made; otherwise creation, writing and removal could
// be merged into one entry.
TEST(Fsevents_layer, reports_entry_changes_of_a_watched_directory)
{
    QTemporaryDir temp;
    const QString sub = temp.filePath("sub");
    ASSERT_TRUE(QDir().mkdir(sub));
    Live_stream live(temp.path(), sparse_flags);
    ASSERT_TRUE(live.started);
    int error = 0;
    // A sparse stream does not look inside sub by itself, so the directory is registered
    // explicitly.
    ASSERT_TRUE(fsevents::watch_directory(live.stream.get(), system_path(sub), &error)) << error;

    const std::string file = system_path(sub + "/file.txt");
    write_file(sub + "/file.txt");
    ASSERT_TRUE(wait_until([&] { return live.recorder.saw(file, flag::item_created | flag::item_is_file); },
                           arrival_ms));
    std::ofstream(file, std::ios::app) << "more";
    ASSERT_TRUE(wait_until([&] { return live.recorder.saw(file, flag::item_modified); }, arrival_ms));

    const std::string renamed = system_path(sub + "/renamed.txt");
    ASSERT_EQ(std::rename(file.c_str(), renamed.c_str()), 0);
    ASSERT_TRUE(wait_until(
        [&] {
            // A rename is reported under both names, the old and the new, each with the renamed
            // flag.
            return live.recorder.saw(file, flag::item_renamed) &&
                   live.recorder.saw(renamed, flag::item_renamed);
        },
        arrival_ms));
    ASSERT_EQ(std::remove(renamed.c_str()), 0);
    ASSERT_TRUE(wait_until(
        [&] { return live.recorder.saw(renamed, flag::item_removed | flag::item_is_file); }, arrival_ms));

    const std::string child = system_path(sub + "/child");
    ASSERT_TRUE(QDir().mkdir(sub + "/child"));
    ASSERT_TRUE(wait_until([&] { return live.recorder.saw(child, flag::item_created | flag::item_is_dir); },
                           arrival_ms));
    ASSERT_TRUE(QDir().rmdir(sub + "/child"));
    ASSERT_TRUE(wait_until([&] { return live.recorder.saw(child, flag::item_removed | flag::item_is_dir); },
                           arrival_ms));

    // Only the watched directory's own entries are reported in a sparse stream.
    live.recorder.clear();
    write_file(temp.filePath("beside.txt"));
    fsevents::flush_sync(live.stream.get());
    // The root's own entries are reported without registering it.
    EXPECT_TRUE(live.recorder.saw(system_path(temp.filePath("beside.txt")), flag::item_created));
    // Here deep is an entry of the registered directory, but hidden.txt lies two levels further
    // down and must not show up.
    ASSERT_TRUE(QDir().mkpath(sub + "/deep/er"));
    write_file(sub + "/deep/er/hidden.txt");
    fsevents::flush_sync(live.stream.get());
    EXPECT_FALSE(live.recorder.saw(system_path(sub + "/deep/er/hidden.txt"), 0));
}

TEST(Fsevents_layer, removing_and_recreating_the_root_reports_root_changed)
{
    QTemporaryDir temp;
    const QString root = temp.filePath("root");
    ASSERT_TRUE(QDir().mkdir(root));
    Live_stream live(root, sparse_flags);
    ASSERT_TRUE(live.started);

    ASSERT_TRUE(QDir(root).removeRecursively());
    ASSERT_TRUE(
        wait_until([&] { return live.recorder.saw(system_path(root), flag::root_changed); }, arrival_ms));
    // Checked without waiting: the removal itself has to be recorded by the time the root change
    // is seen.
    EXPECT_TRUE(live.recorder.saw(system_path(root), flag::item_removed | flag::item_is_dir));
    for (const auto& event : live.recorder.events()) {
        if (event.flags & flag::root_changed) {
            // A root change carries the id 0 instead of a place in the event sequence, so code
            // that remembers the last id must not take it from such an event.
            EXPECT_EQ(event.id, 0u);
        }
    }

    // Without this the wait below would be satisfied at once by the root change from the removal.
    live.recorder.clear();
    ASSERT_TRUE(QDir().mkdir(root));
    ASSERT_TRUE(
        wait_until([&] { return live.recorder.saw(system_path(root), flag::root_changed); }, arrival_ms));
    // Written only after the root's return has been reported, when the new directory is being
    // watched.
    write_file(root + "/again.txt");
    EXPECT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(root + "/again.txt"), flag::item_created); }, arrival_ms))
        << "the root is watched afresh";
}

TEST(Fsevents_layer, renaming_the_root_or_a_watched_directory_is_reported_once)
{
    QTemporaryDir temp;
    const QString root = temp.filePath("root");
    ASSERT_TRUE(QDir().mkpath(root + "/sub"));
    Live_stream live(root, sparse_flags);
    ASSERT_TRUE(live.started);
    int error = 0;
    ASSERT_TRUE(fsevents::watch_directory(live.stream.get(), system_path(root + "/sub"), &error));

    ASSERT_TRUE(QDir().rename(root + "/sub", root + "/moved"));
    ASSERT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(root + "/sub"), flag::item_renamed | flag::item_is_dir); },
        arrival_ms));
    // A moved watch follows the inode; the stale node must not report under its old path.
    live.recorder.clear();
    write_file(root + "/moved/inside.txt");
    // Delivers whatever is pending, so the missing event below is a real absence and not a late
    // arrival.
    fsevents::flush_sync(live.stream.get());
    EXPECT_FALSE(live.recorder.saw(system_path(root + "/sub/inside.txt"), 0));

    // The root moves within its own parent and still exists under another name, so this must be
    // reported as a rename, not a removal.
    ASSERT_TRUE(QDir().rename(root, temp.filePath("elsewhere")));
    ASSERT_TRUE(
        wait_until([&] { return live.recorder.saw(system_path(root), flag::root_changed); }, arrival_ms));
    EXPECT_TRUE(live.recorder.saw(system_path(root), flag::item_renamed | flag::item_is_dir));
}

TEST(Fsevents_layer, whole_tree_streams_follow_new_directories)
{
    QTemporaryDir temp;
    // Without the sparse flag the stream covers the whole tree, and no directory is registered by
    // hand.
    Live_stream live(temp.path(), fsevents::create_flag::no_defer | fsevents::create_flag::file_events);
    ASSERT_TRUE(live.started);
    // Created faster than any watch can be added: listing after the watch fills the gap.
    ASSERT_TRUE(QDir().mkpath(temp.filePath("new/a/b")));
    write_file(temp.filePath("new/a/b/file.txt"));
    ASSERT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(temp.filePath("new/a/b/file.txt")), flag::item_created); },
        arrival_ms));

    ASSERT_TRUE(QDir().rename(temp.filePath("new"), temp.filePath("renamed")));
    // Written directly after the rename, so the paths kept for the moved directories have to be
    // updated before this event is named.
    write_file(temp.filePath("renamed/a/b/later.txt"));
    EXPECT_TRUE(wait_until(
        [&] {
            return live.recorder.saw(system_path(temp.filePath("renamed/a/b/later.txt")), flag::item_created);
        },
        arrival_ms))
        << "a moved subtree reports under its new path";
}

TEST(Fsevents_layer, a_name_that_is_not_utf8_demands_a_rescan_of_its_directory)
{
    QTemporaryDir temp;
    Live_stream live(temp.path(), sparse_flags);
    ASSERT_TRUE(live.started);
    // The byte 0xff cannot occur in valid UTF-8. The name is built as a std::string so that the
    // raw byte reaches the file system unchanged.
    const std::string bad = system_path(temp.path()) + "/bad\xff";
    std::ofstream(bad) << "x";
    ASSERT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(temp.path()), flag::must_scan_sub_dirs); }, arrival_ms));
    // The unreadable name itself must not be passed on; the rescan request for the directory
    // stands in for it.
    for (const auto& event : live.recorder.events())
        EXPECT_NE(event.path, bad);
}

TEST(Fsevents_layer, unmounting_the_roots_file_system_reports_unmount)
{
    QTemporaryDir temp;
    // Detaches the mount if an assertion ends the test early. It is declared after the temporary
    // directory, so the mount is gone before that directory is deleted.
    struct Mount {
        std::string point;
        bool mounted = false;
        ~Mount()
        {
            if (mounted)
                ::umount2(point.c_str(), MNT_DETACH);
        }
    } mount{system_path(temp.path())};
    // Mounting usually needs root rights, so the test is skipped and not failed when the call is
    // refused.
    if (::mount("none", mount.point.c_str(), "tmpfs", 0, nullptr) != 0)
        GTEST_SKIP() << "mounting needs privileges: errno " << errno;
    mount.mounted = true;
    ASSERT_TRUE(QDir().mkdir(temp.filePath("sub")));
    Live_stream live(temp.filePath("sub"), sparse_flags);
    ASSERT_TRUE(live.started);
    // A lazy unmount succeeds even while the file system is in use.
    ASSERT_EQ(::umount2(mount.point.c_str(), MNT_DETACH), 0);
    // Keeps the destructor from unmounting the same point a second time.
    mount.mounted = false;
    EXPECT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(temp.filePath("sub")), flag::unmount); }, arrival_ms));
}

TEST(Fsevents_layer, flush_sync_delivers_ahead_of_latency)
{
    QTemporaryDir temp;
    // With a latency of an hour, the event can be present right after the flush only if the flush
    // itself delivered it.
    Live_stream live(temp.path(), fsevents::create_flag::file_events | fsevents::create_flag::sparse, 3600.0);
    ASSERT_TRUE(live.started);
    write_file(temp.filePath("now.txt"));
    fsevents::flush_sync(live.stream.get());
    EXPECT_TRUE(live.recorder.saw(system_path(temp.filePath("now.txt")), flag::item_created));
}

TEST(Fsevents_layer, event_ids_grow_and_coalesced_entries_carry_the_largest)
{
    QTemporaryDir temp;
    // The long latency keeps both changes pending together, so they are merged into one entry that
    // carries both flags.
    Live_stream live(temp.path(), fsevents::create_flag::file_events | fsevents::create_flag::sparse, 3600.0);
    ASSERT_TRUE(live.started);
    const auto before = fsevents::current_event_id();
    write_file(temp.filePath("a.txt"));
    ::unlink(system_path(temp.filePath("a.txt")).c_str());
    fsevents::flush_sync(live.stream.get());
    const auto events = live.recorder.events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].flags & (flag::item_created | flag::item_removed),
              flag::item_created | flag::item_removed);
    // If the id before was 100, the creation gets 101 at the earliest and the removal a later one,
    // so the merged entry must show 102 or more. Keeping the first id could give just 101.
    EXPECT_GT(events[0].id, before + 1);
    EXPECT_LE(events[0].id, fsevents::current_event_id());
}

TEST(Fsevents_layer, a_stream_backlog_beyond_the_queue_size_becomes_a_user_drop)
{
    QTemporaryDir temp;
    Live_stream live(temp.path(), fsevents::create_flag::file_events | fsevents::create_flag::sparse, 3600.0);
    ASSERT_TRUE(live.started);
    const auto drops = fsevents::counters().drops;
    // The loop runs 16385 times, one more than the limit of 16384. Every path is different, so
    // nothing can be merged, and the events are injected without creating files.
    for (int i = 0; i <= 16384; ++i)
        fsevents::testing::inject(live.stream.get(), system_path(temp.filePath(QString::number(i))),
                                  flag::item_created);
    fsevents::flush_sync(live.stream.get());
    const auto events = live.recorder.events();
    // The whole backlog is replaced by a single request to rescan from the root, and the drop
    // counter rises by one, not by the number of lost events.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].path, system_path(temp.path()));
    EXPECT_EQ(events[0].flags, flag::must_scan_sub_dirs | flag::user_dropped);
    EXPECT_EQ(fsevents::counters().drops, drops + 1);
}

TEST(Fsevents_layer, a_kernel_queue_overflow_gives_a_loss_and_a_rescan_without_hanging)
{
    const long long queue_size = sorvane::test::proc_value("/proc/sys/fs/inotify/max_queued_events");
    // An unreadable or very large limit skips the test, as filling the queue would take about half
    // that many files.
    if (queue_size <= 0 || queue_size > 200000)
        GTEST_SKIP() << "max_queued_events is " << queue_size;
    QTemporaryDir temp;
    Live_stream live(temp.path(), sparse_flags);
    ASSERT_TRUE(live.started);
    const auto overflows = fsevents::counters().overflows;

    // While the reader is paused, records pile up in the kernel's queue instead of being drained.
    fsevents::testing::pause_reader(true);
    // Each file gives a create and a close-after-write record.
    for (long long i = 0; i < queue_size / 2 + 1000; ++i) {
        const int fd = ::open(system_path(temp.filePath(QString::number(i))).c_str(),
                              O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    fsevents::testing::pause_reader(false);

    ASSERT_TRUE(wait_until(
        [&] {
            return live.recorder.saw(system_path(temp.path()),
                                     flag::must_scan_sub_dirs | flag::kernel_dropped);
        },
        30000));
    // One overflow is counted however many records the kernel threw away.
    EXPECT_EQ(fsevents::counters().overflows, overflows + 1);
    // The stream keeps working afterwards.
    write_file(temp.filePath("after.txt"));
    EXPECT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(temp.filePath("after.txt")), flag::item_created); },
        arrival_ms));
}

TEST(Fsevents_layer, a_sparse_stream_at_the_file_system_root_keeps_few_watches)
{
    QTemporaryDir temp;
    const int registrations = 5;
    for (int i = 0; i < registrations; ++i)
        ASSERT_TRUE(QDir().mkpath(temp.filePath(QString("d%1/inner").arg(i))));
    // The counter also includes watches held elsewhere in the process, so the checks below use the
    // difference from this value.
    const auto before = fsevents::counters().watches;
    Live_stream live("/", sparse_flags);
    ASSERT_TRUE(live.started);
    for (int i = 0; i < registrations; ++i) {
        int error = 0;
        ASSERT_TRUE(fsevents::watch_directory(
            live.stream.get(), system_path(temp.filePath(QString("d%1/inner").arg(i))), &error));
    }
    // The root, the chain down to the temporary directory, and one or two per registration.
    const auto depth = static_cast<std::uint64_t>(QDir::cleanPath(temp.path()).count('/'));
    EXPECT_LE(fsevents::counters().watches, before + 1 + depth + 2 * registrations);

    // A registration in the middle must still report, which shows that the low count was not
    // reached by dropping directories.
    write_file(temp.filePath("d3/inner/x.txt"));
    EXPECT_TRUE(wait_until(
        [&] { return live.recorder.saw(system_path(temp.filePath("d3/inner/x.txt")), flag::item_created); },
        arrival_ms));
    for (int i = 0; i < registrations; ++i)
        fsevents::unwatch_directory(live.stream.get(),
                                    system_path(temp.filePath(QString("d%1/inner").arg(i))));
    // Removing the registrations has to release the chain of parent directories too, leaving at
    // most the watch on the root.
    EXPECT_LE(fsevents::counters().watches, before + 1);
}

TEST(Fsevents_layer, the_watch_limit_refuses_new_watches_with_enospc)
{
    QTemporaryDir temp;
    ASSERT_TRUE(QDir().mkpath(temp.filePath("a")));
    Live_stream live(temp.path(), sparse_flags);
    ASSERT_TRUE(live.started);
    // Setting the limit to the number already in use leaves no room for even one more watch.
    fsevents::testing::set_watch_limit(fsevents::counters().watches);
    int error = 0;
    EXPECT_FALSE(fsevents::watch_directory(live.stream.get(), system_path(temp.filePath("a")), &error));
    EXPECT_EQ(error, ENOSPC);
    // Zero lifts the limit. The same call then succeeds, so the refusal left nothing behind that
    // blocks a retry.
    fsevents::testing::set_watch_limit(0);
    EXPECT_TRUE(fsevents::watch_directory(live.stream.get(), system_path(temp.filePath("a")), &error));
    // A path outside the stream's root is refused as an invalid argument, which callers can tell
    // apart from a shortage of watches.
    EXPECT_FALSE(fsevents::watch_directory(live.stream.get(), "/elsewhere/outside", &error));
    EXPECT_EQ(error, EINVAL);
}
