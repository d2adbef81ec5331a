/*
 * Runs the whole Service against real directories and threads. A test subscribes with a
 * Delivery_channel, waits for coverage, changes files and inspects the batches that arrive. Each
 * delivery carries a completion that lets the next one come, and a batch that demands a rescan
 * also has to be acknowledged with its capture, so the helpers do both while they wait. Because
 * the system may merge or lose detail, several tests accept either a path reported by name or a
 * rescan that covers it. Other tests cover refused input, shutdown, handles that outlive the
 * service, and the two channel types used here.
 */
#include "filesystem_observation/path_key.h"
#include "filesystem_observation/qt_delivery.h"
#include "filesystem_observation/service.h"
#include "filesystem_observation/wait_channel.h"
#include "tests/filesystem_observation/batch_collector.h"
#include "tests/filesystem_observation/native_test_support.h"
#include "tests/filesystem_observation/service_test_support.h"
#include "tests/support/event_wait.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace qvx::filesystem_observation;
using sorvane::test::application_limits;
using sorvane::test::names_path;
using sorvane::test::rescan_covers;
using namespace std::chrono_literals;

namespace {

// Members are destroyed in reverse order, so the subscription handle goes before the channel and
// the service goes last.
struct Watched {
    Service service{application_limits()};
    std::shared_ptr<Wait_channel> channel = std::make_shared<Wait_channel>();
    Subscription subscription;
};

// Takes deliveries until one matches, completing and acknowledging every one on the way.
std::optional<Batch> take_until(Watched& watched, const std::function<bool(const Batch&)>& match,
                                std::chrono::milliseconds limit = 10s)
{
    // The deadline is checked between waits of up to 100 ms, so a failing call can run slightly
    // past the limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        auto delivery = watched.channel->wait(100ms);
        if (!delivery)
            continue;
        // Copied because the delivery ends with this pass of the loop, while a matching batch is
        // returned to the caller.
        Batch batch = delivery->batch;
        // Acknowledged before completing, because completion is what allows the next delivery; the
        // rescan is then settled before another batch can come.
        if (batch.rescan_required)
            watched.subscription.acknowledge(batch.capture);
        delivery->completion.complete();
        if (match(batch))
            return batch;
    }
    return std::nullopt;
}

// Completes and acknowledges deliveries until the condition holds.
bool drain_until(Watched& watched, const std::function<bool()>& condition,
                 std::chrono::milliseconds limit = 10s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is tested before anything is taken, so a condition that already holds leaves
    // queued deliveries untouched.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The short wait also sets the pace at which the condition is tested again when no
        // deliveries arrive.
        if (auto delivery = watched.channel->wait(20ms)) {
            if (delivery->batch.rescan_required)
                watched.subscription.acknowledge(delivery->batch.capture);
            delivery->completion.complete();
        }
    }
    return true;
}

// Waits until the directory is covered and the notice that announces it has been taken and
// acknowledged, so that later batches are about changes only. The registry publishes the coverage
// just before it hands over that notice, so coverage alone does not show that the notice is past.
void wait_covered(Watched& watched, const QString& directory)
{
    bool announced = false;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Three things must hold at once: the notice was seen, the directory is covered now, and no
    // rescan is still owed. If a rescan were still owed, a later batch could carry that demand
    // along with the change under test.
    while (!(announced && watched.subscription.covers_directory(directory) &&
             !watched.subscription.rescan_required())) {
        // A fatal assertion leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "coverage was not announced";
        auto delivery = watched.channel->wait(20ms);
        if (!delivery)
            continue;
        // Kept once set, since the batches that follow the notice need not carry the flag.
        announced = announced || delivery->batch.coverage_armed;
        if (delivery->batch.rescan_required)
            watched.subscription.acknowledge(delivery->batch.capture);
        delivery->completion.complete();
    }
}

// The QFile closes as it goes out of scope, so the content is written out by the time this
// returns. One call can cause several native events, from truncating, writing and closing.
void write_file(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

}

TEST(Service, refuses_bad_limits_and_bad_subscriptions_with_fixed_texts)
{
    limits_t bad = application_limits();
    // A single zero among otherwise good limits is enough for the constructor to throw.
    bad.batch_scope_limit = 0;
    try {
        Service refused(bad);
        ADD_FAILURE() << "bad limits accepted";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Observation memory limits must be positive");
    }

    Service service(application_limits());
    const auto channel = std::make_shared<Wait_channel>();
    // Starts from options that are otherwise valid and spoils one thing, so the error text can be
    // traced to that change.
    const auto with = [](const std::function<void(Subscription_options&)>& change) {
        Subscription_options options;
        options.directories = {{"/tmp", 0}};
        change(options);
        return options;
    };
    struct Case {
        const char* text;
        Subscription_options options;
        std::shared_ptr<Delivery_channel> channel;
    };
    // The intervals lie just outside the range on either side: 0 ms, and 86400001 ms, which is 24
    // hours plus 1 ms. The long path has 32769 characters, the slash and 32768 letters. The
    // missing channel comes with valid options, so nothing else can be the cause.
    Case cases[] = {
        {"Observation interval must be between 1 ms and 24 hours", with([](auto& o) { o.interval = 0ms; }),
         channel},
        {"Observation interval must be between 1 ms and 24 hours",
         with([](auto& o) { o.interval = 86400001ms; }), channel},
        {"Observation delivery channel is required", with([](auto&) {}), nullptr},
        {"Observation subscription interest limit exceeded", with([](auto& o) {
             for (int i = 0; i < 4097; ++i)
                 o.files.append(QStringLiteral("/tmp/f%1").arg(i));
         }),
         channel},
        {"Observation directory path exceeds the supported length", with([](auto& o) {
             o.directories = {{"/" + QString(32768, 'd'), 0}};
         }),
         channel},
    };
    // Taken by non-const reference because the options are moved into subscribe.
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            service.subscribe(std::move(c.options), c.channel);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.text);
        }
    }
    // None of the refused calls may leave a subscription behind, while the two workers keep
    // running until shutdown.
    EXPECT_EQ(service.statistics().subscriptions, 0u);
    EXPECT_EQ(service.statistics().worker_threads, 2u);

    service.shutdown();
    EXPECT_EQ(service.statistics().worker_threads, 0u);
    try {
        // Options and channel are both valid here, so only the stopped service can be the reason
        // for the refusal.
        service.subscribe(with([](auto&) {}), channel);
        ADD_FAILURE() << "accepted after shutdown";
    } catch (const std::logic_error& error) {
        // std::invalid_argument derives from std::logic_error and would be caught here too, so the
        // text is what tells a stopped service from bad options.
        EXPECT_STREQ(error.what(), "Observation service has stopped");
    }
}

TEST(Service, delivers_an_edit_of_a_watched_document_as_one_paced_batch)
{
    QTemporaryDir temp;
    const QString directory = qvx::path_name::normalized(temp.path());
    const QString document = directory + "/document.txt";
    ASSERT_NO_FATAL_FAILURE(write_file(document, "one"));
    Watched watched;
    Subscription_options options;
    options.files = {document};
    options.interval = 400ms;
    watched.subscription = watched.service.subscribe(std::move(options), watched.channel);
    // Only the file is subscribed, yet coverage is asked for its directory, since that is what
    // gets watched.
    ASSERT_NO_FATAL_FAILURE(wait_covered(watched, directory));
    EXPECT_FALSE(watched.subscription.rescan_required());

    ASSERT_NO_FATAL_FAILURE(write_file(document, "two"));
    // Taken straight from the channel and not through take_until, which would complete it; the
    // next steps need it to stay in flight.
    auto first = watched.channel->wait(5s);
    ASSERT_TRUE(first);
    const auto first_at = std::chrono::steady_clock::now();
    EXPECT_TRUE(names_path(first->batch, document));
    EXPECT_FALSE(first->batch.rescan_required) << first->batch.reason.toStdString();
    for (const auto& event : first->batch.events)
        EXPECT_EQ(event.path, document);
    EXPECT_EQ(watched.service.statistics().deliveries_in_flight, 1u);

    // Held: nothing more arrives until it completes and the interval has passed.
    ASSERT_NO_FATAL_FAILURE(write_file(document, "three"));
    // 600 ms outlasts the 400 ms interval, so the silence comes from the missing completion and
    // not from pacing alone.
    EXPECT_FALSE(watched.channel->wait(600ms));
    first->completion.complete();
    auto second = watched.channel->wait(5s);
    ASSERT_TRUE(second);
    EXPECT_GE(std::chrono::steady_clock::now() - first_at, 400ms);
    EXPECT_TRUE(names_path(second->batch, document));

    const Statistics statistics = watched.service.statistics();
    EXPECT_EQ(statistics.subscriptions, 1u);
    EXPECT_GE(statistics.deliveries, 2u);
    EXPECT_GT(statistics.policy_cache_directories, 0u);
    EXPECT_EQ(watched.service.resource_counts().threads, 2);
}

TEST(Service, reports_every_file_of_a_burst_of_10000_creations_or_a_rescan_covering_it)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    const QString burst = root + "/burst";
    ASSERT_TRUE(QDir(root).mkpath("burst"));
    Watched watched;
    Subscription_options options;
    // Depth 0 sets no limit on levels: the files created below sit in burst, one level under the
    // root, and are still expected.
    options.directories = {{root, 0}};
    options.interval = 50ms;
    watched.subscription = watched.service.subscribe(std::move(options), watched.channel);
    ASSERT_NO_FATAL_FAILURE(wait_covered(watched, root));

    constexpr int files = 10000;
    std::atomic<int> created{0};
    // Files are created on a second thread so that the queue fills while this thread is taking
    // deliveries.
    std::thread creator([&] {
        for (int i = 0; i < files; ++i) {
            const QByteArray path = QFile::encodeName(burst + QStringLiteral("/f%1").arg(i));
            const int fd = ::open(path.constData(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
            if (fd >= 0)
                ::close(fd);
            // Stored after open has returned, so a reader that sees n knows that files 0 to n-1
            // have already been through it. The rescan accounting relies on that order.
            created.store(i + 1);
        }
    });
    std::vector<bool> reported(files, false);
    // Files with a lower index count as covered by a rescan. If a covering rescan is taken when
    // created reads 3000, files 0 to 2999 need no report, while those from 3000 on must be named
    // or covered by a later rescan.
    int covered_below = 0;
    const auto missing = [&] {
        int count = 0;
        for (int i = covered_below; i < files; ++i)
            count += reported[static_cast<size_t>(i)] ? 0 : 1;
        return count;
    };
    unsigned long long peak_queued = 0;
    // Takes deliveries until every file is reported or covered; the deadline only bounds the wait.
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // The count of created files is tested first, so the search for missing ones runs only once
    // creation has ended.
    while (!(created.load() == files && missing() == 0) && std::chrono::steady_clock::now() < deadline) {
        peak_queued = std::max(peak_queued, watched.service.statistics().queued_events);
        auto delivery = watched.channel->wait(50ms);
        if (!delivery)
            continue;
        // Files created before the subscriber rescans are covered by that rescan.
        if (rescan_covers(delivery->batch, root))
            covered_below = created.load();
        // Events are recorded even when the batch also demands a rescan, as it may name files
        // created after the count was read.
        for (const auto& event : delivery->batch.events) {
            bool ok = false;
            // Skips the slash and the letter f: for burst/f42 the rest is 42. Other paths give no
            // number or fail the prefix test below, so they mark nothing.
            const int index = event.path.mid(burst.size() + 2).toInt(&ok);
            if (event.path.startsWith(burst + "/f") && ok && index < files)
                reported[static_cast<size_t>(index)] = true;
        }
        if (delivery->batch.rescan_required)
            watched.subscription.acknowledge(delivery->batch.capture);
        delivery->completion.complete();
    }
    // The loop above uses no fatal assertions, because returning before this join would destroy a
    // running std::thread and end the program.
    creator.join();
    EXPECT_EQ(missing(), 0) << "covered below " << covered_below;
    // Sampled once per pass. At most 512 events may be queued although 10000 files are created, so
    // the burst has to be folded into rescans or delivered, not piled up.
    EXPECT_LE(peak_queued, 2u * 256u);
    const Resource_counts counts = watched.service.resource_counts();
    // 4194304 bytes is 4 MiB, the most the drain may have retained at its peak.
    EXPECT_LE(counts.drain_counts.peak_retained_bytes, 4194304u);
    // Whatever rescan the burst still demands is cleared by acknowledging it.
    EXPECT_TRUE(drain_until(watched, [&] { return !watched.subscription.rescan_required(); }));
}

TEST(Service, reports_and_rearms_a_watched_directory_that_was_removed_and_recreated)
{
    QTemporaryDir temp;
    const QString watched_directory = qvx::path_name::normalized(temp.path()) + "/watched";
    ASSERT_TRUE(QDir().mkpath(watched_directory + "/inner"));
    Watched watched;
    Subscription_options options;
    options.directories = {{watched_directory, 0}};
    options.interval = 50ms;
    watched.subscription = watched.service.subscribe(std::move(options), watched.channel);
    ASSERT_NO_FATAL_FAILURE(wait_covered(watched, watched_directory));
    // The directory reads as covered both before the removal and after the repair, so only a
    // higher revision shows that it was armed again.
    const unsigned long long revision = watched.subscription.coverage_revision(watched_directory);

    // Removed and recreated back to back under the same path, so the path alone does not tell the
    // old directory from the new one.
    ASSERT_TRUE(QDir(watched_directory).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(watched_directory));
    EXPECT_TRUE(take_until(watched, [&](const Batch& batch) {
        return names_path(batch, watched_directory) || rescan_covers(batch, watched_directory);
    }));
    EXPECT_TRUE(drain_until(watched, [&] {
        return watched.subscription.covers_directory(watched_directory) &&
               watched.subscription.coverage_revision(watched_directory) > revision;
    }));
    const QString fresh = watched_directory + "/fresh";
    // Created only after the revision has risen, so that a report of it comes from the renewed
    // coverage.
    sorvane::test::touch(fresh);
    // Reported, or covered by a rescan when the replacement is found by the identity check.
    EXPECT_TRUE(take_until(watched, [&](const Batch& batch) {
        return names_path(batch, fresh) || rescan_covers(batch, watched_directory);
    }));
}

TEST(Service, shares_a_native_group_and_tells_a_joining_subscription_its_coverage)
{
    QTemporaryDir temp;
    const QString directory = qvx::path_name::normalized(temp.path());
    Watched first;
    Subscription_options options;
    options.directories = {{directory, 0}};
    // The options are copied, not moved, because the second subscription must ask for exactly the
    // same interest.
    first.subscription = first.service.subscribe(options, first.channel);
    ASSERT_NO_FATAL_FAILURE(wait_covered(first, directory));

    auto joining = std::make_shared<Wait_channel>();
    Subscription second = first.service.subscribe(options, joining);
    // The directory is already armed, so the joining subscription cannot wait for a fresh native
    // notice. The service sends one with its own text, limited to the directory it asked for, and
    // demands a rescan because earlier changes went unseen by it.
    auto notice = joining->wait(5s);
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->batch.rescan_required);
    EXPECT_TRUE(notice->batch.coverage_armed);
    EXPECT_EQ(notice->batch.reason, "Observation coverage armed; reconciliation required");
    EXPECT_EQ(notice->batch.scopes, QList<QString>({directory}));
    EXPECT_TRUE(second.acknowledge(notice->batch.capture));
    notice->completion.complete();

    // The coverage is shared, so dropping the first handle must leave it in place for the second.
    first.subscription.reset();
    EXPECT_TRUE(second.covers_directory(directory));
    EXPECT_EQ(first.service.statistics().subscriptions, 1u);
    EXPECT_EQ(second.coverage_status(directory + "/elsewhere").reason,
              "Directory is not an observed interest");
    // These options set no directory filter, and replacing one is then refused with false rather
    // than an exception.
    EXPECT_FALSE(second.replace_directory_filter([](const QString&, const QString&) { return true; }));
}

TEST(Service, a_requested_rescan_arrives_as_a_whole_rescan_with_its_reason)
{
    // No files or directories are subscribed, so the requested rescan is the only source of
    // deliveries.
    Watched watched;
    Subscription_options options;
    options.interval = 10ms;
    watched.subscription = watched.service.subscribe(std::move(options), watched.channel);
    // The argument is a reason and not a scope: although it looks like a path, it comes back as
    // the batch's text and the rescan covers everything.
    watched.subscription.request_rescan("/some/where");
    auto delivery = watched.channel->wait(5s);
    ASSERT_TRUE(delivery);
    EXPECT_TRUE(delivery->batch.rescan_all);
    EXPECT_TRUE(delivery->batch.rescan_required);
    EXPECT_EQ(delivery->batch.reason, "/some/where");
    EXPECT_TRUE(watched.subscription.rescan_required());
    // A capture with another subscription number is refused and must not clear the pending rescan,
    // which the real capture then does.
    EXPECT_FALSE(watched.subscription.acknowledge(
        {delivery->batch.capture.subscription + 1, delivery->batch.capture.subscription + 1, 0, 0}));
    EXPECT_TRUE(watched.subscription.acknowledge(delivery->batch.capture));
    EXPECT_FALSE(watched.subscription.rescan_required());

    Subscription moved = std::move(watched.subscription);
    EXPECT_EQ(moved.effective_interval(), 10ms);
    // The moved-from handle is empty and answers with a zero interval instead of failing.
    EXPECT_EQ(watched.subscription.effective_interval(), 0ms);
    // The range is checked before the handle: 0 ms on an empty handle reports the bad interval,
    // while the valid 5 ms further down reports the empty handle.
    try {
        watched.subscription.update_interval(0ms);
        ADD_FAILURE();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Observation interval must be between 1 ms and 24 hours");
    }
    EXPECT_THROW(watched.subscription.update_interval(5ms), std::logic_error);
}

TEST(Service, delivers_on_the_receiver_thread_and_survives_a_receiver_deleted_with_queued_deliveries)
{
    QTemporaryDir temp;
    const QString directory = qvx::path_name::normalized(temp.path());
    Service service(application_limits());
    QThread* delivered_on = nullptr;
    int received = 0;
    auto receiver = std::make_unique<QObject>();
    // The callback runs from the receiver's event loop, so nothing is received until this thread
    // processes events.
    auto channel = std::make_shared<Qt_delivery>(receiver.get(), [&](Delivery delivery) {
        delivered_on = QThread::currentThread();
        ++received;
        delivery.completion.complete();
    });
    Subscription_options options;
    options.directories = {{directory, 0}};
    options.interval = 1ms;
    Subscription subscription = service.subscribe(options, channel);
    subscription.request_rescan("first");
    ASSERT_TRUE(sorvane::test::wait_until([&] { return received > 0; }));
    EXPECT_EQ(delivered_on, QThread::currentThread());

    // Deliveries queued to a receiver that goes away are dropped, and their completions let the
    // subscription go on.
    subscription.request_rescan("queued");
    // The delivery must still be queued when the receiver is destroyed, so events must not be
    // processed between here and the reset.
    ASSERT_TRUE(sorvane::test::poll_until([&] { return service.statistics().deliveries_in_flight == 1; }));
    const int before = received;
    receiver.reset();
    sorvane::test::pump_events(50);
    EXPECT_EQ(received, before);
    EXPECT_EQ(service.statistics().deliveries_in_flight, 0u);
    // A request made after the receiver is gone must not reach the callback either.
    subscription.request_rescan("after");
    sorvane::test::pump_events(50);
    EXPECT_EQ(received, before);

    // A second subscription still live at shutdown.
    auto waiting = std::make_shared<Wait_channel>();
    Subscription live = service.subscribe(options, waiting);
    // Shutdown leaves the second handle usable but inert: its channel yields nothing, an
    // acknowledgement returns false and the reset still works.
    service.shutdown();
    EXPECT_FALSE(waiting->wait(0ms));
    EXPECT_FALSE(live.acknowledge({}));
    live.reset();
}

TEST(Delivery_channels, drop_deliveries_they_cannot_hand_over_and_complete_them)
{
    // Counts finished deliveries, whichever way they end. A delivery that vanished without
    // completing would hold up its subscription for good, so each drop below must raise the count.
    int completions = 0;
    const auto live = std::make_shared<std::atomic<bool>>(true);
    const auto delivery = [&](const QString& reason) {
        Batch batch;
        batch.reason = reason;
        return Delivery{batch, Completion([&] { ++completions; }), live};
    };
    Wait_channel waiting;
    waiting.submit(delivery("first"));
    // The channel holds one delivery at a time, so the second pushes out the first, which is
    // completed at once.
    waiting.submit(delivery("second"));
    EXPECT_EQ(completions, 1);
    auto taken = waiting.wait(0ms);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->batch.reason, "second");
    // The delivery was never completed explicitly; destroying it does so and brings the count to
    // 2.
    taken.reset();
    EXPECT_EQ(completions, 2);
    waiting.cancel();
    waiting.submit(delivery("late"));
    EXPECT_EQ(completions, 3);
    // A cancelled channel returns at once whatever the limit; if it did not, this would block for
    // 1000 seconds.
    EXPECT_FALSE(waiting.wait(1000s));

    QObject receiver;
    std::optional<QString> reported;
    // The receiver belongs to the main thread, so building a channel for it on another thread is
    // refused.
    std::thread other([&] { EXPECT_THROW(Qt_delivery(&receiver, [](Delivery) {}), std::invalid_argument); });
    other.join();
    // Declared before it is assigned so that the callback can capture it by reference and cancel
    // it from within.
    std::shared_ptr<Qt_delivery> channel;
    channel = std::make_shared<Qt_delivery>(&receiver, [&](Delivery given) {
        reported = given.batch.reason;
        channel->cancel();
    });
    channel->submit(delivery("posted"));
    channel->submit(delivery("dropped with the cancel"));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return reported.has_value(); }));
    // Gives the second delivery a chance to arrive wrongly, in which case it would overwrite the
    // reported text.
    sorvane::test::pump_events(20);
    EXPECT_EQ(*reported, "posted");
    // Three from the waiting channel, one for the delivery handed over and one for the delivery
    // dropped by the cancel.
    EXPECT_EQ(completions, 5);
    channel->submit(delivery("after cancel"));
    EXPECT_EQ(completions, 6);
}

TEST(Service, a_handle_outlives_its_service_and_a_destroyed_service_stops_its_threads)
{
    QTemporaryDir temp;
    const QString directory = qvx::path_name::normalized(temp.path());
    auto channel = std::make_shared<Wait_channel>();
    // Declared outside the inner block so that the handle outlives the service destroyed at its
    // end.
    Subscription survivor;
    {
        Service service(application_limits());
        Subscription_options options;
        options.directories = {{directory, 0}};
        survivor = service.subscribe(options, channel);
        // Waits for coverage so that the service is destroyed while a directory is really being
        // watched.
        ASSERT_TRUE(sorvane::test::poll_until([&] { return survivor.covers_directory(directory); }));
    }
    // With the service gone, each call on the handle gives a plain negative answer or does
    // nothing, and none of them throws.
    EXPECT_FALSE(survivor.acknowledge({}));
    EXPECT_FALSE(survivor.rescan_required());
    EXPECT_EQ(survivor.coverage_status(directory).reason, "Directory is not an observed interest");
    survivor.request_rescan("ignored");
    EXPECT_FALSE(channel->wait(0ms));
    survivor.reset();
}

TEST(Service, a_replaced_directory_filter_reconciles_and_expands_what_it_now_admits)
{
    QTemporaryDir temp;
    const QString root = qvx::path_name::normalized(temp.path());
    ASSERT_TRUE(QDir(root).mkpath("kept"));
    ASSERT_TRUE(QDir(root).mkpath("skipped"));
    Watched watched;
    Subscription_options options;
    options.directories = {{root, 0}};
    options.interval = 20ms;
    // The second argument is the directory being judged. Refusing it keeps skipped from being
    // expanded, while the root and kept pass.
    options.directory_filter = [](const QString&, const QString& directory) {
        return !directory.endsWith("skipped");
    };
    watched.subscription = watched.service.subscribe(std::move(options), watched.channel);
    ASSERT_NO_FATAL_FAILURE(wait_covered(watched, root));

    // Created while the filter still shuts this directory out, so after the switch only a rescan
    // can bring it to light.
    sorvane::test::touch(root + "/skipped/unseen");
    sorvane::test::touch(root + "/kept/seen");
    ASSERT_TRUE(
        take_until(watched, [&](const Batch& batch) { return names_path(batch, root + "/kept/seen"); }));

    ASSERT_TRUE(
        watched.subscription.replace_directory_filter([](const QString&, const QString&) { return true; }));
    // The notice may merge into a batch still carrying the touch's trailing events, and is then no
    // longer marked as a notice, but it still demands a whole rescan.
    const auto notice =
        take_until(watched, [](const Batch& batch) { return batch.rescan_all && batch.rescan_required; });
    ASSERT_TRUE(notice);
    // The registry's notice for the refiltered root may merge in later and bring its own text.
    EXPECT_TRUE(notice->reason == "Directory eligibility changed; reconciliation required" ||
                notice->reason == "Native directory coverage armed; reconciliation required")
        << notice->reason.toStdString();
    ASSERT_TRUE(drain_until(watched, [&] { return watched.subscription.covers_directory(root); }));
    // The root reads as covered before the newly admitted directory is armed, so a single touch can
    // land before its watch: touch new files until one is reported by name.
    bool reported = false;
    // Each attempt uses a new name, so a late batch about an earlier file cannot count for this
    // one. Twenty attempts of 500 ms bound the wait to about 10 seconds.
    for (int attempt = 0; attempt < 20 && !reported; ++attempt) {
        const QString path = root + "/skipped/now_seen_" + QString::number(attempt);
        sorvane::test::touch(path);
        reported = take_until(
                       watched, [&](const Batch& batch) { return names_path(batch, path); }, 500ms)
                       .has_value();
    }
    EXPECT_TRUE(reported);
}
