/*
 * Forces two overlaps in each round and measures how they end. One thread delivers to subscription
 * A, whose callback starts B's delivery on a second thread, waits until that thread sleeps, and
 * unsubscribes B. Afterwards a new subscribe is held inside the transport while teardown begins.
 * Futures carry the results back to the main thread, and a wait that runs past the limit aborts
 * the process.
 */
#include "tests/hosted_worker/support/provider_race.h"

#include "hosted_worker/qvx_neutral_worker_host_services.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/hosted_worker/support/recording_provider_transport.h"
#include "tests/hosted_worker/support/service_calls.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace hosted_worker_test {

namespace {

using namespace qvx;
using Clock = std::chrono::steady_clock;

constexpr auto watchdog = std::chrono::seconds(10);

// Aborts instead of throwing: unwinding would run the destructors of std::async futures, which
// block until their stuck threads end.
[[noreturn]] void give_up(const char* what)
{
    std::fprintf(stderr, "watchdog: %s did not happen within 10 s\n", what);
    std::abort();
}

// True once the thread sleeps in the kernel: a delivery on it then waits for the plug-in's entry-point lock.
bool thread_sleeps(pid_t thread)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The line reads like "42 (name) S 1", and the name may itself hold spaces or brackets. The
    // last bracket ends it, and the state letter stands two places further on.
    const qsizetype name_end = text.lastIndexOf(')');
    return name_end >= 0 && text.mid(name_end + 2, 1) == "S";
}

QVX_control_provider_delivered_event delivered(std::uint64_t subscription_id)
{
    QVX_control_provider_delivered_event event;
    event.namespace_ = QStringLiteral("qvx.test");
    event.provider_class = QStringLiteral("qvx.test.counter");
    event.subscription_id = subscription_id;
    event.event_type = QStringLiteral("changed");
    return event;
}

// Members are destroyed in reverse order: b_delivery goes first and its destructor waits for B's
// thread, so services still exists while that thread uses it. The router comes before the group
// and the transport, whose initialisers need it. The object must stay where it is, since its
// address is registered with the event receiver.
struct Round {
    Round()
    {
        QVX_control_provider_class_descriptor counter;
        counter.id = QStringLiteral("qvx.test.counter");
        group.register_provider_class(counter);
        Qvx_neutral_worker_host_services_config config = full_services_config();
        config.provider_transport = transport;
        services = std::make_unique<Qvx_neutral_worker_host_services>(std::move(config));
        services->set_provider_event_receiver(this, receive);
    }

    static int receive(void* instance, const qvx_provider_delivered_event_t* event)
    {
        auto* round = static_cast<Round*>(instance);
        // Only A's event starts the removal; B's own event falls through, so the race is not
        // started again.
        if (event->subscription_id == round->a)
            round->remove_b_while_it_waits();
        return 0;
    }

    std::uint64_t subscribe()
    {
        qvx_provider_subscription_t subscription{};
        subscription.struct_size = sizeof subscription;
        subscription.provider_namespace = "qvx.test";
        subscription.provider_class_id = "qvx.test.counter";
        std::uint64_t id = 0;
        std::uint64_t lease = 0;
        const qvx_host_services_t& table = *services->host_services();
        subscribe_code = table.subscribe_provider_events(table.context, &subscription, &id, &lease);
        return id;
    }

    void remove_b_while_it_waits()
    {
        std::atomic<pid_t> b_thread{0};
        // Kept in a member, since a local future would block at the end of this function until B
        // is delivered, while B waits for this very callback to return.
        b_delivery = std::async(std::launch::async, [this, &b_thread] {
            b_thread = pid_t(syscall(SYS_gettid));
            return services->deliver_provider_event_from_transport(delivered(b), nullptr);
        });
        const auto deadline = Clock::now() + watchdog;
        // The id is 0 until B's thread has stored it. After that the thread no longer touches
        // b_thread, so this function may return while B still waits.
        while (!b_thread.load() || !thread_sleeps(b_thread.load())) {
            if (Clock::now() > deadline)
                give_up("the delivery of B waiting for the plug-in");
            std::this_thread::yield();
        }
        const qvx_host_services_t& table = *services->host_services();
        const auto started = Clock::now();
        table.unsubscribe_provider_events(table.context, b);
        return_ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    }

    int late_subscribe()
    {
        std::promise<void> entered;
        std::promise<void> release;
        // The future is shared because std::function needs a callable that can be copied, and a
        // plain future cannot.
        transport->before_subscribe([&entered, gate = release.get_future().share()] {
            entered.set_value();
            if (gate.wait_for(watchdog) != std::future_status::ready)
                give_up("the release of the slow subscribe");
        });
        auto subscribing = std::async(std::launch::async, [this] {
            subscribe();
            return subscribe_code;
        });
        if (entered.get_future().wait_for(watchdog) != std::future_status::ready)
            give_up("the slow subscribe");
        // Teardown must begin before the release; the other way round the subscribe could finish
        // first and nothing would be overtaken.
        services->begin_teardown();
        release.set_value();
        if (subscribing.wait_for(watchdog) != std::future_status::ready)
            give_up("the overtaken subscribe");
        return subscribing.get();
    }

    std::shared_ptr<QVX_control_router> router = std::make_shared<QVX_control_router>();
    QVX_control_provider_group group = router->make_provider_group(QStringLiteral("qvx.test"));
    std::shared_ptr<Recording_provider_transport> transport = std::make_shared<Recording_provider_transport>(router);
    std::unique_ptr<Qvx_neutral_worker_host_services> services;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    int subscribe_code = -1;
    double return_ms = 0;
    std::future<int> b_delivery;
};

}

Provider_race_result run_provider_race(int rounds)
{
    Provider_race_result result;
    result.rounds = rounds;
    Log_capture capture;
    for (int index = 0; index < rounds; ++index) {
        Round round;
        round.a = round.subscribe();
        round.b = round.subscribe();
        auto a_delivery = std::async(std::launch::async, [&round] {
            return round.services->deliver_provider_event_from_transport(delivered(round.a), nullptr);
        });
        // A's future comes first: its callback assigns b_delivery and return_ms, which may be read
        // here only after it has ended.
        if (a_delivery.wait_for(watchdog) != std::future_status::ready)
            give_up("the delivery of A");
        if (round.b_delivery.wait_for(watchdog) != std::future_status::ready)
            give_up("the delivery of B");
        result.max_return_ms = std::max(result.max_return_ms, round.return_ms);
        result.late_subscribe_codes.push_back(round.late_subscribe());
        QVX_control_provider_event event;
        event.namespace_ = QStringLiteral("qvx.test");
        event.provider_class = QStringLiteral("qvx.test.counter");
        event.event_type = QStringLiteral("changed");
        // Published straight to the router, past the services in teardown; the number in the
        // result's payload is added up over the rounds.
        result.subscriptions_left += round.router->publish_provider_event(event).payload.toInt();
    }
    result.drain_skipped_logs = capture.count_containing(
        QStringLiteral("unsubscribe_provider_events was reached from a plugin entrypoint"));
    return result;
}

}
