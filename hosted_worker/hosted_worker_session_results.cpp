// The lifecycle terminals of a session's start and close requests: reserved before admission, settled by the
// first result that arbitrates, and published once on the owner thread after leaving the backlog.

#include "hosted_worker/hosted_worker_session_private.h"

#include <exception>

namespace qvx {
namespace {

using Kind = Hosted_worker_lifecycle_terminal_kind;
using Terminal = Hosted_worker_lifecycle_terminal_state;

constexpr std::size_t backlog_limit = 2;

Hosted_worker_terminal_map& terminals_of(Hosted_worker_provider_request_registry& registry, Kind kind)
{
    return kind == Kind::start ? registry.start_terminals : registry.close_terminals;
}

// The terminal exactly as the backlog holds it; a terminal that left it, or another with its id, is not.
bool in_backlog_locked(Hosted_worker_provider_request_registry& registry, const Terminal& terminal)
{
    const Hosted_worker_terminal_map& map = terminals_of(registry, terminal.kind);
    const auto found = map.find(terminal.request_id);
    return found != map.end() && found->second.get() == &terminal;
}

// The first result offered to a terminal of its kind, still in the backlog and for its own request, wins it
// and is stored; every later one is refused.
template <typename Store>
bool settle(Hosted_worker_provider_request_registry& registry, const std::shared_ptr<Terminal>& terminal, Kind kind,
            unsigned long long request_id, Store store)
{
    if (!terminal || terminal->kind != kind || request_id != terminal->request_id)
        return false;
    const std::lock_guard lock(registry.mutex);
    bool unsettled = false;
    if (!in_backlog_locked(registry, *terminal) || terminal->published.load()
        || !terminal->settled.compare_exchange_strong(unsettled, true))
        return false;
    store(*terminal);
    return true;
}

std::shared_ptr<Hosted_worker_phase_publication> publication_for(const std::shared_ptr<Terminal>& terminal)
{
    auto publication = std::make_shared<Hosted_worker_phase_publication>();
    publication->events = reserve_phase_delivery_events();
    (terminal->kind == Kind::start ? publication->start_terminal : publication->close_terminal) = terminal;
    return publication;
}

}

std::shared_ptr<Terminal> reserve_lifecycle_terminal(Kind kind, unsigned long long request_id,
                                                     unsigned long long publication_sequence)
{
    try {
        auto terminal = std::make_shared<Terminal>();
        terminal->kind = kind;
        terminal->request_id = request_id;
        terminal->publication_sequence = publication_sequence;
        terminal->destruction_start_result.request_id = request_id;
        terminal->destruction_start_result.outcome = QVX_Hosted_worker_start_outcome::cancelled;
        terminal->destruction_close_result.request_id = request_id;
        terminal->destruction_close_result.outcome = QVX_Hosted_worker_close_outcome::failed;
        terminal->destruction_close_result.failure_stage = QVX_Hosted_worker_close_failure_stage::internal;
        terminal->destruction_close_result.host_disposition = 2;
        terminal->destruction_close_result.error =
            QStringLiteral("Hosted worker close did not complete before session destruction; cleanup authority "
                           "transferred to the runtime");
        terminal->start_publication = publication_for(terminal);
        terminal->close_publication = publication_for(terminal);
        return terminal;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool QVX_Hosted_worker_session::admit_lifecycle_terminal(const std::shared_ptr<Terminal>& terminal,
                                                         QString* refusal)
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    if (registry.cleanup_detach_in_progress) {
        *refusal = QStringLiteral("Hosted worker cleanup detach is in progress");
        return false;
    }
    Hosted_worker_terminal_map& map = terminals_of(registry, terminal->kind);
    if (!registry.delivery_open || registry.session == nullptr || map.size() >= backlog_limit) {
        *refusal = QStringLiteral("Hosted worker lifecycle terminal backlog is unavailable");
        return false;
    }
    const bool start = terminal->kind == Kind::start;
    try {
        if (map.emplace(terminal->request_id, terminal).second)
            return true;
    } catch (const std::exception&) {
        *refusal = start ? QStringLiteral("Hosted worker start terminal reservation is unavailable")
                         : QStringLiteral("Hosted worker close terminal reservation is unavailable");
        return false;
    }
    // Start ids only grow, so a start whose id is taken has nothing to tell.
    *refusal = start ? QString() : QStringLiteral("Hosted worker close terminal reservation is unavailable");
    return false;
}

QString QVX_Hosted_worker_session::lifecycle_backlog_refusal(Kind kind) const
{
    Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
    const std::lock_guard lock(registry.mutex);
    if (registry.cleanup_detach_in_progress)
        return QStringLiteral("Hosted worker cleanup detach is in progress");
    if (!registry.delivery_open || terminals_of(registry, kind).size() >= backlog_limit)
        return QStringLiteral("Hosted worker lifecycle terminal backlog is unavailable");
    return QString();
}

bool QVX_Hosted_worker_session::refuse(const QString& text)
{
    set_last_error(text);
    return false;
}

std::shared_ptr<Terminal> QVX_Hosted_worker_session::start_terminal(unsigned long long request_id) const
{
    const std::lock_guard lock(d->delivery_registry->mutex);
    const auto found = d->delivery_registry->start_terminals.find(request_id);
    return found == d->delivery_registry->start_terminals.end() ? nullptr : found->second;
}

std::shared_ptr<Terminal> QVX_Hosted_worker_session::close_terminal(unsigned long long request_id) const
{
    const std::lock_guard lock(d->delivery_registry->mutex);
    const auto found = d->delivery_registry->close_terminals.find(request_id);
    return found == d->delivery_registry->close_terminals.end() ? nullptr : found->second;
}

bool QVX_Hosted_worker_session::stage_start_result(const std::shared_ptr<Terminal>& terminal,
                                                   const QVX_Hosted_worker_start_result& result)
{
    if (!terminal || terminal->kind != Kind::start || result.request_id != terminal->request_id)
        return false;
    const std::lock_guard lock(d->delivery_registry->mutex);
    if (!in_backlog_locked(*d->delivery_registry, *terminal) || terminal->settled.load() || terminal->published.load())
        return false;
    terminal->staged_start_result = result;
    return true;
}

bool QVX_Hosted_worker_session::arbitrate_start_result(const std::shared_ptr<Terminal>& terminal,
                                                       const QVX_Hosted_worker_start_result& result)
{
    return settle(*d->delivery_registry, terminal, Kind::start, result.request_id, [&result](Terminal& won) {
        won.staged_start_result.reset();
        won.final_start_result = result;
    });
}

bool QVX_Hosted_worker_session::arbitrate_close_result(const std::shared_ptr<Terminal>& terminal,
                                                       const QVX_Hosted_worker_close_result& result)
{
    return settle(*d->delivery_registry, terminal, Kind::close, result.request_id,
                  [&result](Terminal& won) { won.final_close_result = result; });
}

void QVX_Hosted_worker_session::publish_start_result(const std::shared_ptr<Terminal>& terminal)
{
    if (!terminal || terminal->kind != Kind::start)
        return;
    QVX_Hosted_worker_start_result result;
    {
        Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
        const std::lock_guard lock(registry.mutex);
        if (!in_backlog_locked(registry, *terminal))
            return;
        bool unsettled = false;
        if (!terminal->settled.load()) {
            if (!terminal->staged_start_result)
                return;
            if (terminal->settled.compare_exchange_strong(unsettled, true))
                terminal->final_start_result = std::exchange(terminal->staged_start_result, std::nullopt);
        }
        bool unpublished = false;
        if (!terminal->final_start_result || !terminal->published.compare_exchange_strong(unpublished, true))
            return;
        result = std::move(*terminal->final_start_result);
        terminal->final_start_result.reset();
        registry.start_terminals.erase(terminal->request_id);
    }
    Q_EMIT start_finished(result);
}

void QVX_Hosted_worker_session::publish_close_result(const std::shared_ptr<Terminal>& terminal)
{
    if (!terminal || terminal->kind != Kind::close)
        return;
    QVX_Hosted_worker_close_result result;
    {
        Hosted_worker_provider_request_registry& registry = *d->delivery_registry;
        const std::lock_guard lock(registry.mutex);
        bool unpublished = false;
        if (!in_backlog_locked(registry, *terminal) || !terminal->settled.load() || !terminal->final_close_result
            || !terminal->published.compare_exchange_strong(unpublished, true))
            return;
        result = std::move(*terminal->final_close_result);
        terminal->final_close_result.reset();
        registry.close_terminals.erase(terminal->request_id);
    }
    // A close that retires a generation ends without a signal of its own, and may start the worker again.
    if (terminal->user_requested) {
        Q_EMIT close_finished(result);
        return;
    }
    if (terminal->auto_restart && result.outcome == QVX_Hosted_worker_close_outcome::closed
        && result.host_disposition != 2 && !d->destroying.load(std::memory_order_acquire)
        && terminal->retired_generation == start_generation()) {
        ++d->auto_restart_count;
        start_async_impl(true, std::nullopt);
    }
}

}
