/*
 * Collects log entries from any thread and hands them to the GUI in batches through the
 * log_entries signal on the owner thread. Until set_gui_initialized(true) runs, entries wait in a
 * replay buffer; after that they fill current_batch, and full batches move to pending_batches. A
 * full batch, a timer or a wake posted from another thread leads to flush_pending, which empties
 * the queues and emits. The queues are guarded by delivery_mutex, and the generation number,
 * raised at each change of activation, makes older wakes and half-done flushes stop.
 * release_for_exit ends delivery, resets the log file and removes the timer.
 */
#include "logging/qvx_logger.h"
#include "logging/qvx_logger_state.h"

#include <QCoreApplication>
#include <QMutexLocker>
#include <QScopeGuard>
#include <QThread>

#include <cstdio>
#include <exception>

namespace {

bool application_is_running()
{
    return QCoreApplication::instance() && !QCoreApplication::closingDown();
}

}

void QVX_logger::set_gui_replay_enabled(bool enabled)
{
    const QMutexLocker lock(&m_state->delivery_mutex);
    // Switching back on only lets entries be stored again; delivery starts with the next
    // set_gui_initialized(true). When switching off, the raised generation makes wakes still in
    // the event queue return without effect.
    m_state->delivery_enabled = enabled;
    if (enabled)
        return;
    m_state->clear_queued_entries();
    m_state->initialized.store(false);
    ++m_state->generation;
}

void QVX_logger::set_gui_initialized(bool initialized)
{
    State& state = *m_state;
    if (!initialized) {
        const QMutexLocker lock(&state.delivery_mutex);
        if (!state.initialized.load())
            return;
        state.initialized.store(false);
        ++state.generation;
        state.clear_queued_entries();
        return;
    }

    // Activation flushes within this call, and the timer and the slots' signal belong to the owner
    // thread, so another thread is turned away with a message. Deactivation above is accepted from
    // any thread.
    const QThread* owner = thread();
    const QThread* current = QThread::currentThread();
    if (!owner || owner != current) {
        const auto identity = [](const QThread* thread) {
            char text[32];
            if (thread)
                std::snprintf(text, sizeof text, "%p", static_cast<const void*>(thread));
            else
                std::snprintf(text, sizeof text, "<none>");
            return std::string(text);
        };
        std::fprintf(
            stderr,
            "qvx_logger: set_gui_initialized(true) was called on thread %s but the logger is owned by "
            "thread %s. GUI log delivery was not activated; call it on the owner thread.\n",
            identity(current).c_str(), identity(owner).c_str());
        return;
    }

    {
        const QMutexLocker lock(&state.delivery_mutex);
        if (!state.delivery_enabled)
            return;
        if (!state.initialized.load()) {
            state.released.store(false);
            ++state.generation;
            // A wake from an earlier generation returns without clearing this flag, so it is
            // cleared here; left set, it would keep queue_gui_entry from posting another wake.
            state.wake_outstanding = false;
            state.initialized.store(true);
        }
    }
    // The replay buffer reaches the view at once, as the first batch.
    ensure_log_flush_timer();
    flush_pending();
}

void QVX_logger::import_gui_entries(const QList<Log_entry>& entries)
{
    for (const Log_entry& entry : entries)
        queue_gui_entry(entry);
}

// Reads the atomics without the mutex, so the answer can be outdated as soon as it is returned.
bool QVX_logger::is_gui_delivery_current(unsigned long long generation) const
{
    return generation == m_state->generation.load() && m_state->initialized.load() &&
           !m_state->released.load();
}

void QVX_logger::queue_gui_entry(const Log_entry& entry)
{
    if (QCoreApplication::closingDown())
        return;
    State& state = *m_state;
    const bool on_owner_thread = is_owner_thread();
    QMutexLocker lock(&state.delivery_mutex);
    if (!state.delivery_enabled)
        return;
    if (!state.initialized.load()) {
        // Before the view exists the oldest entries are kept: they explain how start-up went.
        if (state.replay_buffer.size() < State::replay_limit)
            state.replay_buffer.append(entry);
        return;
    }
    if (!QCoreApplication::instance())
        return;

    // Only the entry that opens a batch and the one that completes it cause any action. With a
    // batch size of 3, say, the first starts the timer, the second is just stored and the third
    // flushes at once.
    const bool first_of_batch = state.current_batch.isEmpty();
    state.current_batch.append(entry);
    const bool completed_batch = state.current_batch.size() >= State::batch_size;
    if (completed_batch) {
        state.pending_batches.append(std::move(state.current_batch));
        state.current_batch = QList<Log_entry>();
    }
    // The new entry is already stored, so at the limit an old one goes and the count is not
    // raised.
    if (state.queued_count >= State::queue_limit)
        state.drop_oldest_queued_entry();
    else
        ++state.queued_count;

    if (!first_of_batch && !completed_batch)
        return;
    if (on_owner_thread) {
        // flush_pending takes delivery_mutex itself and runs slots that may log, so the lock must
        // be gone first.
        lock.unlock();
        if (completed_batch)
            flush_pending();
        else
            start_flush_timer();
        return;
    }
    // One outstanding wake is enough: it flushes whatever has arrived by the time it runs.
    if (state.wake_outstanding)
        return;
    state.wake_outstanding = true;
    const unsigned long long generation = state.generation.load();
    lock.unlock();
    const auto result =
        qvx::qt::post(this, qvx::qt::ignore_exceptions, this, &QVX_logger::deliver_gui_log_wake, generation);
    if (result == qvx::qt::Post_result::posted)
        return;
    qvx_log_detail::report_dispatch_failure("GUI log batch delivery", result);
    // With no wake on its way, nothing would clear the flag. If the generation has moved on
    // meanwhile, the flag belongs to the newer state and is left alone.
    lock.relock();
    if (state.generation.load() == generation)
        state.wake_outstanding = false;
}

void QVX_logger::deliver_gui_log_wake(unsigned long long generation)
{
    int queued = 0;
    {
        const QMutexLocker lock(&m_state->delivery_mutex);
        if (generation != m_state->generation.load())
            return;
        m_state->wake_outstanding = false;
        queued = m_state->queued_count;
    }
    // More entries may have arrived, or a flush may have taken them, since the wake was posted: a
    // full batch's worth goes out now, fewer wait for the timer, and none need nothing.
    if (queued >= State::batch_size)
        flush_pending();
    else if (queued > 0)
        start_flush_timer();
}

void QVX_logger::start_flush_timer()
{
    if (m_state->released.load() || !m_state->initialized.load() || QCoreApplication::closingDown())
        return;
    ensure_log_flush_timer();
    QTimer* timer = m_state->flush_timer;
    // A running timer is not restarted, so a steady stream of entries cannot keep pushing the
    // flush back.
    if (timer && !timer->isActive())
        timer->start(State::flush_interval_ms);
}

void QVX_logger::ensure_log_flush_timer()
{
    if (!application_is_running())
        return;
    // A QTimer must be created on the thread of its parent, so other threads post this same method
    // to the owner.
    if (!is_owner_thread()) {
        if (m_state->released.load())
            return;
        const auto result =
            qvx::qt::post(this, qvx::qt::ignore_exceptions, this, &QVX_logger::ensure_log_flush_timer);
        if (result != qvx::qt::Post_result::posted)
            qvx_log_detail::report_dispatch_failure("flush timer creation", result);
        return;
    }
    if (m_state->released.load() || m_state->flush_timer)
        return;
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::CoarseTimer);
    timer->setInterval(State::flush_interval_ms);
    connect(timer, &QTimer::timeout, this, &QVX_logger::flush_pending);
    m_state->flush_timer = timer;
}

void QVX_logger::flush_pending()
{
    State& state = *m_state;
    // A slot of log_entries that logs lands here again; its entry waits for the next timer.
    if (state.flushing || QCoreApplication::closingDown())
        return;
    state.flushing = true;
    const auto done = qScopeGuard([&state]() { state.flushing = false; });

    QList<QList<Log_entry>> batches;
    unsigned long long generation = 0;
    {
        const QMutexLocker lock(&state.delivery_mutex);
        if (!state.initialized.load())
            return;
        // Oldest first: replayed entries, then full batches, then the unfinished one. Moving them
        // out under the lock lets the slots run without it, so other threads can go on queueing.
        if (!state.replay_buffer.isEmpty())
            batches.append(std::move(state.replay_buffer));
        batches.append(std::move(state.pending_batches));
        if (!state.current_batch.isEmpty())
            batches.append(std::move(state.current_batch));
        state.replay_buffer = QList<Log_entry>();
        state.pending_batches = QList<QList<Log_entry>>();
        state.current_batch = QList<Log_entry>();
        state.queued_count = 0;
        generation = state.generation.load();
    }

    for (const QList<Log_entry>& batch : std::as_const(batches)) {
        // Checked before each batch because a slot may deactivate or release the logger; the
        // batches left over are then discarded.
        if (state.generation.load() != generation || !state.initialized.load() || state.released.load())
            break;
        Q_EMIT log_entries(batch);
    }

    bool more = false;
    {
        const QMutexLocker lock(&state.delivery_mutex);
        // A nested flush returns at once while flushing is set, so a batch completed by a slot has
        // started no timer; it is picked up here.
        more = state.has_queued_entries();
    }
    if (more)
        start_flush_timer();
}

void QVX_logger::release_for_exit()
{
    State& state = *m_state;
    {
        const QMutexLocker lock(&state.delivery_mutex);
        state.released.store(true);
        state.initialized.store(false);
        ++state.generation;
        state.clear_queued_entries();
    }

    Path_change change;
    {
        const qvx_log_detail::Text_output_lock lock(state.file_mutex);
        change = reset_log_file();
    }
    if (change.changed) {
        // On the owner thread the slots run inside this call; their exceptions are caught so that
        // the timer clean-up below still happens.
        try {
            announce_path_change(change);
        } catch (const std::exception& error) {
            std::fprintf(
                stderr,
                "qvx_logger: a log_file_path_changed slot threw during release_for_exit (%s). The release "
                "continues.\n",
                error.what());
        } catch (...) {
            std::fprintf(
                stderr,
                "qvx_logger: a log_file_path_changed slot threw during release_for_exit (%s). The release "
                "continues.\n",
                "unknown exception");
        }
    }

    if (is_owner_thread()) {
        finish_release_on_owner_thread();
        return;
    }
    const auto result =
        qvx::qt::post(this, qvx::qt::ignore_exceptions, this, &QVX_logger::finish_release_on_owner_thread);
    if (result != qvx::qt::Post_result::posted)
        qvx_log_detail::report_dispatch_failure("release cleanup", result);
}

void QVX_logger::finish_release_on_owner_thread()
{
    // If set_gui_initialized(true) ran after this call was posted, it has cleared released and the
    // timer is still needed.
    if (!m_state->released.load())
        return;
    if (QTimer* timer = m_state->flush_timer) {
        timer->stop();
        delete timer;
    }
}
