// Worker events from a peer process at a steady 1,000 a second (by default), as a worker host sends them:
// JSON events against binary events whose replies a consumer thread releases, with the binary-call
// diagnostics off and on. For each: p50 and p99 of the round trip as the peer sees it, the rate reached, and
// this process's CPU time per event; then the ratios to the JSON events. This process is the application's,
// the coordinator of a test swarm with the event bridge; the peer is a remote_probe swarm node.
// Usage: worker_event_benchmark [events [payload_bytes [interval_us]]], 3000, 4096 and 1000 by default.

#include "remote/qvx_corvix_worker_family_event_bridge.h"
#include "remote/worker_event_handler_registry.h"
#include "tests/remote/events/event_swarm.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using namespace qvx;
using Handle = std::shared_ptr<QVX_Deferred_rpc_reply>;

// Releases the handles it is given on a thread of its own, as a session's owner thread would.
class Releaser {
public:
    Releaser()
        : m_thread([this] {
              std::unique_lock<std::mutex> lock(m_mutex);
              for (;;) {
                  m_condition.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                  if (m_queue.empty())
                      return;
                  Handle reply = std::move(m_queue.front());
                  m_queue.pop_front();
                  lock.unlock();
                  if (reply->still_pending())
                      reply.reset();
                  lock.lock();
              }
          })
    {
    }
    ~Releaser()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_condition.notify_all();
        m_thread.join();
    }
    void post(Handle reply)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(std::move(reply));
        }
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::deque<Handle> m_queue;
    bool m_stopping = false;
    std::thread m_thread;
};

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Result {
    double p50_us = 0;
    double p99_us = 0;
    double rate = 0;
    double cpu_us_per_event = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const std::uint64_t events = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3000;
    const std::uint64_t bytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4096;
    const std::uint64_t interval_us = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 1000;
    // A directory of this run's own: another run, or another user's, may be writing diagnostics too.
    const QTemporaryDir diagnostics_directory;
    if (!diagnostics_directory.isValid()) {
        std::fprintf(stderr, "no diagnostics directory: %s\n",
                     qPrintable(diagnostics_directory.errorString()));
        return 1;
    }
    const std::string diagnostics = diagnostics_directory.path().toStdString();
    unsetenv("QVX_BINARY_RPC_DIAGNOSTIC_DIR");

    test::Event_swarm swarm(REMOTE_PROBE, 1);
    if (!swarm.ready()) {
        std::fprintf(stderr, "%s\n", swarm.why().c_str());
        return 1;
    }
    Releaser releaser;
    const auto run = [&](std::uint64_t session, bool binary) {
        // The reply set, and so its recorder, comes with the registration.
        auto release = qvx_corvix_register_worker_family_processor_event_handler(
            session, 1,
            [](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
               const std::string&) {},
            [&releaser](std::uint64_t, const std::string&, const std::string&, std::int32_t, double,
                        const std::string&, Handle reply) { releaser.post(std::move(reply)); });
        const double cpu_before = cpu_seconds();
        const std::string answer = swarm.call<test::worker_event_peer_rpc::measure_events>(
            swarm.peer(0), swarm.bridge_name(), session, std::uint64_t{1}, std::uint64_t{binary}, events,
            bytes, interval_us);
        const double cpu = cpu_seconds() - cpu_before;
        release();
        const QJsonObject timing = QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
        return Result{timing.value("p50_ns").toDouble() / 1000, timing.value("p99_ns").toDouble() / 1000,
                      timing.value("calls_per_s").toDouble(), cpu * 1e6 / static_cast<double>(events)};
    };
    const Result json = run(1, false);
    const Result binary_off = run(2, true);
    setenv("QVX_BINARY_RPC_DIAGNOSTIC_DIR", diagnostics.c_str(), 1);
    const Result binary_on = run(3, true);
    unsetenv("QVX_BINARY_RPC_DIAGNOSTIC_DIR");

    std::printf("%llu events of %llu bytes, one every %llu us\n", static_cast<unsigned long long>(events),
                static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(interval_us));
    std::printf("%-26s %10s %10s %10s %14s %18s\n", "", "p50 us", "p99 us", "events/s", "cpu us/event",
                "ratios to JSON");
    for (const auto& [name, result] :
         {std::pair{"JSON events", json}, std::pair{"binary, diagnostics off", binary_off},
          std::pair{"binary, diagnostics on", binary_on}}) {
        std::printf("%-26s %10.1f %10.1f %10.0f %14.1f   p50 %.2f p99 %.2f cpu %.2f\n", name, result.p50_us,
                    result.p99_us, result.rate, result.cpu_us_per_event, result.p50_us / json.p50_us,
                    result.p99_us / json.p99_us, result.cpu_us_per_event / json.cpu_us_per_event);
    }
    return 0;
}
