/*
 * Floods one session's delivery registry with five kinds of work from several threads while the
 * session hops between two owner threads, then reports lost, doubled and misordered deliveries. A
 * producer reserves a tally and a stamp slot, then publishes the work under the registry's mutex;
 * the owner thread's delivery ends in take(). Stamps number the publications, and the handling
 * stamp records how far they had come when an event was handled, so work published later is not
 * held against the order. The tally mutex and the registry's mutex are locked in turn, never
 * nested.
 */
#include "delivery_flood.h"
#include "crash_test_access.h"

#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "queued_delivery_events.h"
#include "take_back.h"

#include <QCoreApplication>
#include <QThread>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_map>
#include <vector>

namespace hosted_worker_test {
namespace {

using namespace qvx;
using Phase = QVX_Hosted_worker_session_phase;
using Registry = Hosted_worker_provider_request_registry;

// In the owner thread's order of taking them.
enum Kind : int { phase = 0, close = 1, crash = 2, provider = 3, retirement = 4, kinds = 5 };

// The largest value, so work that is reserved but not yet published cannot pass the "stamped
// before handling" test.
constexpr unsigned long long unstamped = ~0ULL;

// The kind is folded into the id so that take() needs nothing else: serial 7 of a crash gives 7 *
// 5 + 2 + 1 = 38, and kind_of(38) is 37 % 5 = 2. Ids are never 0, which matters for retirements,
// where generation 0 means a free slot.
unsigned long long id_of(Kind kind, unsigned long long serial)
{
    return serial * kinds + kind + 1;
}

Kind kind_of(unsigned long long id)
{
    return static_cast<Kind>((id - 1) % kinds);
}

class Flood {
public:
    Flood(const Delivery_flood_options& options, QVX_Hosted_worker_session* session)
        : m_options(options), m_session(session), m_registry(session->delivery_registry()), m_rng(options.seed)
    {
    }

    // Owner side: what each kind's work does when it is taken.
    void connect_owner(QThread* first, QThread* second);
    void produce(int index, std::chrono::steady_clock::time_point until);
    bool all_taken() const;
    Delivery_flood_report report(const Queued_delivery_counter& counter) const;
    void mark_handling() { m_handling_stamp.store(m_stamp.load()); }

private:
    // Held through a unique_ptr in the map, so its address stays put when the map grows and can
    // itself serve as a stamp key.
    struct Tally {
        std::atomic<int> taken{0};
        // The work record its stamp is kept under; forgotten once taken, as the address may come back.
        const void* key = nullptr;
    };

    void take(unsigned long long id);
    // Waiting work of a kind taken before `kind` that was ready when this delivery event was handled.
    bool earlier_kind_waits_locked(Kind kind) const;
    bool stamped_before_handling_locked(const void* key) const;
    // Reserves the work's tally and its stamp's slot (allocating) before the decision, which then only
    // writes the stamp; answers the key. Without a key the work is kept under its tally, which outlives it: a
    // retirement's event may be spent and replaced while it waits, and its address come back for another.
    const void* reserve(unsigned long long id, const void* key = nullptr);
    void forget(unsigned long long id);
    // at() requires a slot made by reserve() and throws when there is none, instead of allocating
    // one under the lock.
    void stamp_locked(const void* key) { m_stamps.at(key) = ++m_stamp; }
    void decide(const std::function<void()>& decision);
    void offer_phase(unsigned long long id);
    // Into the registry's one slot of its kind, when that is free.
    template <typename Work>
    void offer_into(std::shared_ptr<Work> Registry::*slot, unsigned long long id,
                    std::function<void(unsigned long long)> deliver);
    void offer_close(unsigned long long id);
    void offer_crash(unsigned long long id);
    void offer_provider(unsigned long long id);
    void offer_retirement(unsigned long long id);
    unsigned long long next_serial() { return m_serial.fetch_add(1) + 1; }

    const Delivery_flood_options m_options;
    QVX_Hosted_worker_session* const m_session;
    const std::shared_ptr<Registry> m_registry;
    std::array<QThread*, 2> m_owners{};
    std::mutex m_rng_mutex;
    std::mt19937_64 m_rng;
    std::atomic<unsigned long long> m_serial{0};
    std::atomic<unsigned long long> m_stamp{0};
    std::atomic<unsigned long long> m_handling_stamp{0};
    // Guarded by the registry's mutex.
    std::unordered_map<const void*, unsigned long long> m_stamps;
    mutable std::mutex m_tally_mutex;
    // Tallies stay after their work is taken, as report() counts them; only forget() removes one.
    std::unordered_map<unsigned long long, std::unique_ptr<Tally>> m_tallies;
    std::atomic<int> m_order_violations{0};
    std::atomic<int> m_twice{0};
    std::atomic<int> m_moves{0};
    // The crash in the registry's slot, guarded by the registry's mutex: one at a time.
    struct Offered_crash {
        unsigned long long id = 0;
        Phase next = Phase::idle;
    } m_crash;
};

void Flood::connect_owner(QThread* first, QThread* second)
{
    m_owners = {first, second};
    // Direct connections run these slots inside the delivery itself, on the emitting thread, so
    // take() sees the registry as the delivery left it and not at some later event.
    QObject::connect(m_session, &QVX_Hosted_worker_session::start_finished, m_session,
                     [this](const QVX_Hosted_worker_start_result& result) { take(result.request_id); },
                     Qt::DirectConnection);
    QObject::connect(
        m_session, &QVX_Hosted_worker_session::phase_changed, m_session,
        [this] {
            bool move = false;
            {
                const std::lock_guard lock(m_rng_mutex);
                // About one phase change in four tries to move the session to whichever of the two
                // threads it is not on. Qt lets an object be pushed only from the thread it lives
                // in, which the direct connection provides.
                move = m_rng() % 4 == 0;
            }
            QThread* other = m_session->thread() == m_owners[0] ? m_owners[1] : m_owners[0];
            if (move && m_session->moveToThread(other))
                ++m_moves;
        },
        Qt::DirectConnection);
    // A crash changes the phase on the owner thread, and so gives the slots their chance to move the session.
    QObject::connect(
        m_session, &QVX_Hosted_worker_session::crashed, m_session,
        [this] {
            // Copied out under the lock and used after it, because take() locks the same mutex.
            Offered_crash crash;
            {
                const std::lock_guard lock(m_registry->mutex);
                crash = m_crash;
            }
            take(crash.id);
            m_session->set_phase(crash.next);
        },
        Qt::DirectConnection);
    // offer_retirement() stores the work's id as the generation, so the value handed back here is
    // the id itself.
    m_registry->retire_timeouts = [this](unsigned long long generation) { take(generation); };
}

// Judges the order first, then counts the delivery, then drops the stamp. Only earlier kinds are
// checked, so two works of the same kind may come in either order.
void Flood::take(unsigned long long id)
{
    {
        const std::lock_guard lock(m_registry->mutex);
        if (earlier_kind_waits_locked(kind_of(id)))
            ++m_order_violations;
    }
    const void* key = nullptr;
    {
        const std::lock_guard lock(m_tally_mutex);
        const auto found = m_tallies.find(id);
        if (found == m_tallies.end())
            return;
        // fetch_add answers the old count: 0 for the first delivery, 1 for the second. A third
        // adds nothing, so m_twice counts works delivered more than once and not the surplus
        // deliveries.
        if (found->second->taken.fetch_add(1) == 1)
            ++m_twice;
        key = found->second->key;
    }
    const std::lock_guard lock(m_registry->mutex);
    m_stamps.erase(key);
}

bool Flood::stamped_before_handling_locked(const void* key) const
{
    const auto found = m_stamps.find(key);
    // A key without a stamp slot does not count as waiting.
    return found != m_stamps.end() && found->second <= m_handling_stamp.load();
}

// Needs the registry's mutex held. For a provider (3) it looks at phases, the close and the crash;
// for a retirement (4) also at provider requests; for a phase (0) at nothing.
bool Flood::earlier_kind_waits_locked(Kind kind) const
{
    const Registry& registry = *m_registry;
    bool waits = false;
    for (const Hosted_worker_phase_publication* queued = registry.phase_queue_head; queued && kind > phase;
         queued = queued->next_queued)
        waits |= !queued->done() && stamped_before_handling_locked(queued);
    if (kind > close && registry.close_continuation)
        waits |= stamped_before_handling_locked(registry.close_continuation.get());
    if (kind > crash && registry.crash_delivery)
        waits |= stamped_before_handling_locked(registry.crash_delivery.get());
    if (kind > provider) {
        // An admitted request whose result is not ready is not deliverable yet, so overtaking it
        // is no violation.
        for (const auto& [key, entry] : registry.provider_requests)
            waits |= entry && entry->result_ready && stamped_before_handling_locked(entry.get());
    }
    return waits;
}

const void* Flood::reserve(unsigned long long id, const void* key)
{
    {
        const std::lock_guard lock(m_tally_mutex);
        auto tally = std::make_unique<Tally>();
        // Taken before the tally moves into the map; moving the unique_ptr leaves the tally at the
        // same address.
        if (key == nullptr)
            key = tally.get();
        tally->key = key;
        m_tallies.emplace(id, std::move(tally));
    }
    const std::lock_guard lock(m_registry->mutex);
    m_stamps[key] = unstamped;
    return key;
}

// Undoes reserve() for work that found no room, which would otherwise be reported as lost. The id
// must have a tally, since the lookup is not checked.
void Flood::forget(unsigned long long id)
{
    const void* key = nullptr;
    {
        const std::lock_guard lock(m_tally_mutex);
        const auto found = m_tallies.find(id);
        key = found->second->key;
        m_tallies.erase(found);
    }
    const std::lock_guard lock(m_registry->mutex);
    m_stamps.erase(key);
}

void Flood::decide(const std::function<void()>& decision)
{
    // Both hooks are optional and run outside the registry's mutex, which each decision takes and
    // releases by itself.
    if (m_options.decision_begins)
        m_options.decision_begins();
    decision();
    if (m_options.decision_ends)
        m_options.decision_ends();
}

// The id travels as the start's request id and returns through start_finished.
void Flood::offer_phase(unsigned long long id)
{
    const std::shared_ptr<Hosted_worker_lifecycle_terminal_state> terminal =
        reserve_lifecycle_terminal(Hosted_worker_lifecycle_terminal_kind::start, id, 0);
    QString refusal;
    // Refused work leaves before reserve(), so it has no tally and cannot count as lost.
    if (!terminal || !m_session->admit_lifecycle_terminal(terminal, &refusal))
        return;
    QVX_Hosted_worker_start_result started;
    started.request_id = id;
    m_session->arbitrate_start_result(terminal, started);
    const std::shared_ptr<Hosted_worker_phase_publication> publication = terminal->start_publication;
    publication->step = phase_step::start_terminal;
    reserve(id, publication.get());
    decide([&] {
        const std::lock_guard lock(m_registry->mutex);
        // Stamped under the same lock that publishes it, so the owner thread cannot meet the
        // publication with its slot still unstamped.
        stamp_locked(publication.get());
        retain_phase_publication_locked(*m_registry, publication);
        post_phase_delivery_event_locked(*m_registry, *publication);
    });
}

template <typename Work>
void Flood::offer_into(std::shared_ptr<Work> Registry::*slot, unsigned long long id,
                       std::function<void(unsigned long long)> deliver)
{
    auto work = std::make_shared<Work>();
    // The event is reserved ahead, outside the lock under which the work is offered.
    work->events.push_back(reserve_owner_delivery_event());
    work->deliver = std::move(deliver);
    reserve(id, work.get());
    bool offered = false;
    decide([&] {
        const std::lock_guard lock(m_registry->mutex);
        // An occupied slot is not waited for: the producer gives up this work, and forget()
        // removes its traces below.
        if ((*m_registry).*slot)
            return;
        stamp_locked(work.get());
        (*m_registry).*slot = work;
        ensure_any_owner_delivery_event_locked(*m_registry);
        offered = true;
    });
    if (!offered)
        forget(id);
}

void Flood::offer_close(unsigned long long id)
{
    // The number passed by the registry is ignored; the captured id names the work.
    offer_into(&Registry::close_continuation, id, [this, id](unsigned long long) { take(id); });
}

void Flood::offer_crash(unsigned long long id)
{
    Phase next = Phase::idle;
    {
        const std::lock_guard lock(m_rng_mutex);
        // Picks one of the phase values 0 to 3, which the crashed slot sets once the crash is
        // taken. The generator is shared with the owner's slot, hence its own mutex.
        next = static_cast<Phase>(m_rng() % 4);
    }
    const std::shared_ptr<Hosted_worker_crash_delivery> delivery = crash_signals_delivery(*m_session, {2, 9});
    reserve(id, delivery.get());
    bool offered = false;
    decide([&] {
        const std::lock_guard lock(m_registry->mutex);
        if (m_registry->crash_delivery)
            return;
        stamp_locked(delivery.get());
        // The crashed slot receives no id, so id and next phase are left here under the same lock
        // that fills the registry's slot.
        m_crash = {id, next};
        m_registry->crash_delivery = delivery;
        ensure_any_owner_delivery_event_locked(*m_registry);
        offered = true;
    });
    if (!offered)
        forget(id);
}

void Flood::offer_provider(unsigned long long id)
{
    auto owned = std::make_unique<Hosted_worker_provider_request_entry>();
    // The raw pointer stays usable after the move below, as the entry itself does not change its
    // address.
    Hosted_worker_provider_request_entry* entry = owned.get();
    entry->request_id = id;
    entry->events.push_back(reserve_owner_delivery_event());
    entry->deliver = [this, id](unsigned long long) { take(id); };
    reserve(id, entry);
    {
        // Admitted first, its result ready later; no more live at once than the session's admission lets in,
        // or an owner thread that a loaded machine holds back would face a backlog no session can have.
        const std::lock_guard lock(m_registry->mutex);
        if (m_registry->provider_requests.size() < hosted_worker_provider_request_backlog_limit)
            m_registry->provider_requests.emplace(QByteArray::number(id), std::move(owned));
    }
    // A pointer still owned here means the backlog was full and the entry never reached the map.
    if (owned) {
        forget(id);
        return;
    }
    // Becoming ready takes a second lock, so the owner thread can run in between and meet an entry
    // without a result.
    decide([&] {
        const std::lock_guard lock(m_registry->mutex);
        stamp_locked(entry);
        entry->result_ready = true;
        ensure_any_owner_delivery_event_locked(*m_registry);
    });
}

void Flood::offer_retirement(unsigned long long id)
{
    std::unique_ptr<QEvent> event = reserve_owner_delivery_event();
    // A retirement is only a number and an event in the registry, with no lasting object of its
    // own, so the tally's address becomes the key.
    const void* const key = reserve(id);
    bool offered = false;
    decide([&] {
        const std::lock_guard lock(m_registry->mutex);
        // Generation 0 marks the slot as free. When it is occupied, the unused event is destroyed
        // on return.
        if (m_registry->timeout_retirement_generation != 0)
            return;
        stamp_locked(key);
        m_registry->timeout_retirement_generation = id;
        m_registry->timeout_retirement_event = std::move(event);
        ensure_any_owner_delivery_event_locked(*m_registry);
        offered = true;
    });
    if (!offered)
        forget(id);
}

void Flood::produce(int index, std::chrono::steady_clock::time_point until)
{
    // Each thread has its own generator: seed 1 and index 2 start it with 1000003 + 2 = 1000005.
    // The same seed repeats each thread's choices, but not how the threads interleave.
    std::mt19937_64 rng(m_options.seed * 1000003ULL + static_cast<unsigned long long>(index));
    while (std::chrono::steady_clock::now() < until) {
        const Kind kind = static_cast<Kind>(rng() % kinds);
        // The serial comes from one counter shared by all threads, so ids are unique across
        // threads and kinds.
        const unsigned long long id = id_of(kind, next_serial());
        switch (kind) {
        case phase:
            offer_phase(id);
            break;
        case close:
            offer_close(id);
            break;
        case crash:
            offer_crash(id);
            break;
        case provider:
            offer_provider(id);
            break;
        default:
            offer_retirement(id);
            break;
        }
        if (rng() % 8 == 0)
            std::this_thread::yield();
    }
}

bool Flood::all_taken() const
{
    const std::lock_guard lock(m_tally_mutex);
    for (const auto& [id, tally] : m_tallies) {
        if (tally->taken.load() == 0)
            return false;
    }
    return true;
}

Delivery_flood_report Flood::report(const Queued_delivery_counter& counter) const
{
    Delivery_flood_report report;
    report.max_queued_events = counter.max_queued();
    report.order_violations = m_order_violations.load();
    report.twice = m_twice.load();
    report.moves = m_moves.load();
    const std::lock_guard lock(m_tally_mutex);
    for (const auto& [id, tally] : m_tallies) {
        // Every remaining tally falls into exactly one of the two, so lost plus delivered is the
        // number of works that were really offered.
        report.lost += tally->taken.load() == 0;
        report.delivered += tally->taken.load() > 0;
    }
    return report;
}

}

Delivery_flood_report run_delivery_flood(const Delivery_flood_options& options)
{
    QThread first;
    QThread second;
    first.start();
    second.start();
    auto* session = new QVX_Hosted_worker_session;
    Flood flood(options, session);
    auto* counter = new Queued_delivery_counter(session, [&flood] { flood.mark_handling(); });
    // Connected while the session still lives on this thread and before any producer starts, so no
    // delivery can miss its slot.
    flood.connect_owner(&first, &second);
    session->moveToThread(&first);

    const auto until = std::chrono::steady_clock::now() + options.duration;
    std::vector<std::thread> producers;
    for (int index = 0; index < options.threads; ++index)
        producers.emplace_back([&flood, index, until] { flood.produce(index, until); });
    // Once the producers are joined no new tallies appear, so all_taken() looks at a fixed set of
    // works.
    for (std::thread& producer : producers)
        producer.join();
    // Ten seconds are the limit for the backlog to drain; whatever is still untaken after that
    // shows up as lost.
    const auto settle_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flood.all_taken() && std::chrono::steady_clock::now() < settle_until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Back to this thread to end it here, after whatever its owner thread still had for it.
    take_back(session);
    const Delivery_flood_report report = flood.report(*counter);
    delete session;
    first.quit();
    second.quit();
    // Both threads must have finished before their QThread objects go out of scope, as Qt aborts
    // when a running one is destroyed.
    first.wait();
    second.wait();
    return report;
}

}
