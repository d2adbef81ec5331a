/*
 * Watches the files of open documents and tells each session whether its file still matches what
 * was loaded. sync keeps one observation record per session with a path and subscribes on a
 * worker. A delivery is held in the record while a worker samples the file; a file that is still
 * changing is sampled again by a timer, and once it settles the session is updated and the
 * delivery completed. Setters may lead back into this code, so results are checked for staleness
 * after each one. A delivery that arrives during a pending write or a workspace close stays held
 * until processing resumes.
 */
#include "text/qvx_text_document_manager_private.h"

#include "text/conflict_draft_workers.h"
#include "text/document_workers.h"
#include "text/qvx_text_document_buffer.h"

#include "logging/log_stream.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>

#include <exception>

namespace fso = qvx::filesystem_observation;
using Private = QVX_text_document_manager_private;
using Record = std::shared_ptr<Private::Document_observation>;
using Registration = std::shared_ptr<Private::Observation_registration>;

namespace {

const QString uncovered_text = QStringLiteral(
    "Document observation is unavailable. Changes on disk may not appear until monitoring recovers.");

// Runs on a worker. If the record was cancelled first, it returns a registration with neither
// subscription nor error, which the finish step drops because the record is no longer current.
Registration register_document(const std::shared_ptr<fso::Service>& service,
                               fso::Subscription_options options,
                               const std::shared_ptr<fso::Qt_delivery>& delivery,
                               const std::shared_ptr<std::atomic<bool>>& cancelled)
{
    auto registration = qvx::text::make_worker_destroyed<Private::Observation_registration>();
    if (cancelled->load())
        return registration;
    try {
        registration->subscription = service->subscribe(std::move(options), delivery);
        registration->subscription.request_rescan(
            QStringLiteral("Document observation registration completed"));
    } catch (const std::exception& error) {
        // Exceptions are turned into text here, because the registration is the only thing the
        // finish step receives.
        registration->error = QString::fromUtf8(error.what());
    } catch (...) {
        registration->error = QStringLiteral("The document could not be monitored.");
    }
    return registration;
}

// For example, /work/a/../note.txt is cleaned to /work/note.txt and gives /work.
QString parent_directory(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::fromNativeSeparators(path));
    return clean.left(clean.lastIndexOf(QLatin1Char('/')));
}

}

// Brings the observations in line with the open sessions: records whose session or path has
// changed go first, so the second pass can subscribe again under the new path. Without a service
// only the removal takes place.
void QVX_text_document_manager::sync_external_change_observations()
{
    for (const QString& id : d->document_observations.keys()) {
        const Record record = d->document_observations.value(id);
        QVX_text_document_session* session = d->sessions_by_document_id.value(id);
        if (!session || record->session != session || session->file_path() != record->path)
            d->remove_document_observation(id);
    }
    if (!d->observation_service)
        return;
    for (const QString& id : d->sessions_by_document_id.keys()) {
        QVX_text_document_session* session = d->sessions_by_document_id.value(id);
        if (!session || session->file_path().isEmpty() || d->document_observations.contains(id))
            continue;
        auto record = qvx::text::make_worker_destroyed<Private::Document_observation>();
        record->path = session->file_path();
        record->session = session;
        // The record owns the delivery object, and the delivery object owns this callback. A
        // shared pointer here would form a cycle and keep both alive for good.
        const std::weak_ptr<Private::Document_observation> weak = record;
        record->delivery = std::make_shared<fso::Qt_delivery>(this, [this, id, weak](fso::Delivery delivery) {
            if (const Record held = weak.lock())
                d->handle_document_observation(id, held, std::move(delivery));
        });
        fso::Subscription_options options;
        options.files = {record->path};
        options.mode = fso::Watch_mode::interest_only;
        options.interval = d->observation_configuration.document_interval;
        // Inserted before the subscription exists, so that another sync does not start a second
        // one for the same document.
        d->document_observations.insert(id, record);
        auto promise = std::make_shared<QPromise<Registration>>();
        promise->start();
        auto* watcher = new QFutureWatcher<Registration>(this);
        // Connected before the future is set, so a registration that finishes quickly is not
        // missed.
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, record] {
            Registration registration = watcher->result();
            watcher->deleteLater();
            d->finish_document_observation_registration(id, record, std::move(registration));
        });
        watcher->setFuture(promise->future());
        qvx::text::start_on_document_workers([promise, service = d->observation_service,
                                              options = std::move(options), delivery = record->delivery,
                                              cancelled = record->cancelled] {
            promise->addResult(register_document(service, options, delivery, cancelled));
            promise->finish();
        });
    }
}

void QVX_text_document_manager::clear_external_change_settle_state(const QString& document_id)
{
    d->external_change_settle_samples.remove(document_id);
}

// Compares a new sample of the file with the last one. 0 means settled or missing, 1 means it
// changed and should be sampled again, 2 means it has changed too often to keep waiting.
int QVX_text_document_manager::advance_external_change_settle_sample(external_change_settle_sample_t& sample,
                                                                     bool exists, const QDateTime& modified,
                                                                     qint64 size)
{
    if (!exists)
        return 0;
    if (sample.sampled && sample.exists && sample.modified == modified && sample.size == size)
        return 0;
    sample.sampled = true;
    sample.exists = true;
    sample.modified = modified;
    sample.size = size;
    // The count is compared before it is raised: 0 to 6 give 1, and 7 gives 2. Starting from 0,
    // the eighth differing sample ends the wait.
    return sample.changes++ <= 6 ? 1 : 2;
}

// Keeps the document's sample between checks. A first look gives 1 and is stored; an equal second
// look gives 0 and the sample is removed, so the next change starts with a fresh count.
int Private::settle_external_change_sample(QVX_text_document_session* session, bool exists,
                                           const QDateTime& modified, qint64 size)
{
    const QString id = session->document_id();
    auto it = external_change_settle_samples.find(id);
    if (it == external_change_settle_samples.end())
        it = external_change_settle_samples.insert(id, {});
    const int result =
        QVX_text_document_manager::advance_external_change_settle_sample(*it, exists, modified, size);
    if (result != 1)
        external_change_settle_samples.remove(id);
    return result;
}

// Takes the record out and raises its cancel flag, so callbacks that still hold it see that it is
// no longer current. The settle state is cleared even when there was no record.
void Private::remove_document_observation(const QString& document_id)
{
    const Record record = document_observations.take(document_id);
    pending_external_change_settles.remove(document_id);
    external_change_settle_samples.remove(document_id);
    if (!record)
        return;
    record->cancelled->store(true);
    record->delivery->cancel();
    record->pending_delivery.reset();
    record->waiting_for_write = false;
}

// Callbacks arrive later and hold their record, so each one asks here first. The record must still
// be the one in the map, not cancelled, and belong to the open session with the same path.
bool Private::document_observation_is_current(const QString& document_id, const Record& record) const
{
    if (!record || document_observations.value(document_id) != record || !record->session)
        return false;
    return sessions_by_document_id.value(document_id) == record->session &&
           record->session->file_path() == record->path && !record->cancelled->load();
}

// Stores the finished subscription, or removes the record and shows the error. With the record
// gone, a later sync can try the document again.
void Private::finish_document_observation_registration(const QString& document_id, const Record& record,
                                                       Registration registration)
{
    if (!document_observation_is_current(document_id, record))
        return;
    record->registration_pending = false;
    const QPointer<QVX_text_document_session> session = record->session;
    if (!registration->error.isEmpty()) {
        remove_document_observation(document_id);
        session->set_observation_error_text(
            QStringLiteral("Document observation is unavailable: %1").arg(registration->error));
        qz_warning() << "Failed to subscribe to text document observation."
                     << " path=" << record->path << " cause=" << registration->error;
        return;
    }
    record->registration = std::move(registration);
    const QPointer<QVX_text_document_manager> alive(q);
    session->set_observation_error_text(QString());
    // A delivery may have arrived while the registration was pending. It was kept in the record
    // and is processed now.
    if (alive && session && document_observation_is_current(document_id, record))
        process_document_observation(document_id, record);
}

void Private::handle_document_observation(const QString& document_id, const Record& record,
                                          fso::Delivery delivery)
{
    if (!delivery.valid() || !document_observation_is_current(document_id, record))
        return;
    // A check that is under way compares this count when it finishes, and so notices that a newer
    // delivery has come in.
    ++record->delivery_count;
    // One delivery is held at a time. The replaced one is completed but not acknowledged.
    if (record->pending_delivery)
        record->pending_delivery->completion.complete();
    record->pending_delivery = std::move(delivery);
    process_document_observation(document_id, record);
}

// Decides what to do with the delivery in hand: wait for the registration, a workspace close or a
// write, start a check, or clear the settle state when nothing is left to process.
void Private::process_document_observation(const QString& document_id, const Record& record)
{
    if (!document_observation_is_current(document_id, record)) {
        if (record)
            record->pending_delivery.reset();
        return;
    }
    // Returns without dropping the delivery, so it is still there when processing is started
    // again.
    if (workspace_close_pending || record->session->workspace_close_pending() || record->registration_pending)
        return;
    if (record->registration && record->pending_delivery && record->pending_delivery->valid()) {
        if (record->session->write_pending()) {
            defer_document_observation_for_write(document_id, record);
        } else {
            record->waiting_for_write = false;
            process_document_observation_on_worker(document_id, record);
        }
        return;
    }
    record->pending_delivery.reset();
    record->waiting_for_write = false;
    pending_external_change_settles.remove(document_id);
}

// The delivery stays in the record and the settle timer is not needed for this document; the
// shared timer stops when no other document waits for it. resume_document_observation_after_write
// takes it up again.
void Private::defer_document_observation_for_write(const QString& document_id, const Record& record)
{
    record->waiting_for_write = true;
    pending_external_change_settles.remove(document_id);
    if (pending_external_change_settles.isEmpty() && external_change_settle_timer)
        external_change_settle_timer->stop();
}

void Private::resume_document_observation_after_write(const QPointer<QVX_text_document_session>& session,
                                                      const QString& document_id)
{
    if (!session_is_registered(session, document_id) || session->write_pending())
        return;
    const Record record = document_observations.value(document_id);
    if (record && record->waiting_for_write)
        process_document_observation(document_id, record);
}

// Starts one check of the file on a worker, together with a copy of the session's loaded state
// that the finish step uses to see whether the session moved on meanwhile.
void Private::process_document_observation_on_worker(const QString& document_id, const Record& record)
{
    // One check per record runs at a time. A delivery that arrives during it is not lost, because
    // the finish step finds a higher delivery count and checks again.
    if (!document_observation_is_current(document_id, record) || record->registration_pending ||
        !record->registration || record->check_running || !record->pending_delivery ||
        workspace_close_pending || record->session->workspace_close_pending())
        return;
    QVX_text_document_session* session = record->session;
    if (session->write_pending()) {
        defer_document_observation_for_write(document_id, record);
        return;
    }
    record->check_running = true;
    record->waiting_for_write = false;
    const std::uint64_t delivery_count = record->delivery_count;
    const QString path = session->file_path();
    const auto disk_state = session->loaded_disk_state();
    const QByteArray fingerprint = session->loaded_content_fingerprint();
    const Quillpane_item* owner = session->document_buffer()->document_owner();
    const std::uint64_t binding_revision = owner ? owner->native_binding_revision() : 0;
    // The worker gets a copy of the sample and uses it only to decide whether to read the content.
    // The stored sample is advanced later, in finish_document_observation_check.
    QVX_text_document_manager::external_change_settle_sample_t sample =
        external_change_settle_samples.value(document_id);
    const auto cancelled = record->cancelled;
    qvx::text::run_retention_work(
        q,
        [path, sample, cancelled](qvx::text::Retention_snapshot& snapshot) mutable {
            snapshot.path = path;
            const QFileInfo info(path);
            snapshot.exists = info.exists();
            snapshot.modified = snapshot.exists ? info.lastModified() : QDateTime();
            snapshot.size = snapshot.exists ? info.size() : 0;
            // While the file is still changing its content is not read, as the result would soon
            // be out of date.
            if (QVX_text_document_manager::advance_external_change_settle_sample(
                    sample, snapshot.exists, snapshot.modified, snapshot.size) == 1)
                return;
            // Only a regular file is read, in blocks that notice the cancel: anything else in its place
            // (a FIFO waits for a writer) would hold a pool thread for good.
            qvx::text::read_retention_fingerprint(snapshot, path, cancelled);
        },
        [this, document_id, record, path, disk_state, fingerprint, binding_revision,
         delivery_count](std::shared_ptr<qvx::text::Retention_snapshot> snapshot) {
            finish_document_observation_check(document_id, record, snapshot, path, disk_state, fingerprint,
                                              binding_revision, delivery_count);
        });
}

void Private::finish_document_observation_check(
    const QString& document_id, const Record& record,
    const std::shared_ptr<qvx::text::Retention_snapshot>& snapshot, const QString& path,
    const QVX_text_document_session::disk_state_t& disk_state, const QByteArray& fingerprint,
    std::uint64_t binding_revision, std::uint64_t delivery_count)
{
    // Cleared before the first return, because a record left with this mark would never be checked
    // again.
    record->check_running = false;
    const QPointer<QVX_text_document_session> session = record->session;
    if (!session || !document_observation_is_current(document_id, record) || session->file_path() != path ||
        workspace_close_pending || session->workspace_close_pending())
        return;
    // True when the result no longer fits the session: a newer delivery came, the loaded state or
    // fingerprint changed, or the editor was bound anew.
    const auto moved = [&] {
        const Quillpane_item* owner = session->document_buffer()->document_owner();
        const std::uint64_t binding = owner ? owner->native_binding_revision() : 0;
        return record->delivery_count != delivery_count ||
               !QVX_text_document_session::same_disk_state(session->loaded_disk_state(), disk_state) ||
               session->loaded_content_fingerprint() != fingerprint || binding != binding_revision;
    };
    // Asked after each setter, which may have led to a write, a new delivery or the end of the
    // observation. With baseline set, the loaded state is compared too.
    const auto stale = [&](bool baseline) {
        if (!session || !document_observation_is_current(document_id, record) || session->file_path() != path)
            return true;
        if (session->write_pending() || record->delivery_count != delivery_count)
            return true;
        return baseline && moved();
    };
    const auto again = [&] {
        if (document_observation_is_current(document_id, record))
            process_document_observation(document_id, record);
    };
    if (session->write_pending()) {
        defer_document_observation_for_write(document_id, record);
        return;
    }
    record->waiting_for_write = false;
    if (moved()) {
        process_document_observation_on_worker(document_id, record);
        return;
    }
    // A result of 2 is handled like a settled file, so one that never stops changing is still
    // reported.
    const int settled =
        settle_external_change_sample(session, snapshot->exists, snapshot->modified, snapshot->size);
    if (settled == 1) {
        pending_external_change_settles.insert(document_id);
        if (!external_change_settle_timer) {
            external_change_settle_timer = new QTimer(q);
            external_change_settle_timer->setSingleShot(true);
            QObject::connect(external_change_settle_timer, &QTimer::timeout, q,
                             [this] { process_external_change_settle_timer(); });
        }
        // The timer is shared and not restarted, so one busy file cannot delay the others. A
        // document that joins 100 ms into the wait is looked at again after 25 ms.
        if (!external_change_settle_timer->isActive())
            external_change_settle_timer->start(125);
        return;
    }
    const auto loaded = session->loaded_disk_state();
    // A read error counts as a change. The fingerprint finds an edit that kept the size and time,
    // while a new time alone is enough to report a change even if the content is equal.
    bool changed =
        !snapshot->error.isEmpty() || snapshot->exists != loaded.exists ||
        (snapshot->exists && (snapshot->modified != loaded.modified_time || snapshot->size != loaded.size)) ||
        (snapshot->fingerprint_valid && snapshot->fingerprint != session->loaded_content_fingerprint());
    if (!changed)
        changed = session->same_path_save_fingerprint_conflict();
    const QPointer<QVX_text_document_manager> alive(q);
    session->set_external_file_present(snapshot->exists);
    if (!alive)
        return;
    if (stale(true)) {
        again();
        return;
    }
    session->set_changed_on_disk(changed);
    if (!alive)
        return;
    if (stale(false)) {
        again();
        return;
    }
    // A read error takes precedence over the notice about missing coverage, and an empty text
    // clears the one shown before.
    const bool covered = record->registration->subscription.covers_directory(parent_directory(path));
    QString error_text = snapshot->error;
    if (error_text.isEmpty() && !covered)
        error_text = uncovered_text;
    session->set_observation_error_text(error_text);
    if (!alive)
        return;
    if (stale(false)) {
        again();
        return;
    }
    pending_external_change_settles.remove(document_id);
    if (record->pending_delivery) {
        // The batch is acknowledged only if the subscription covers the file's directory. The
        // delivery is completed in both cases.
        if (covered)
            record->registration->subscription.acknowledge(record->pending_delivery->batch.capture);
        record->pending_delivery->completion.complete();
        record->pending_delivery.reset();
    }
}

// The set is emptied first, because processing a document can add its id again for the next round.
// Ids whose record has gone are skipped.
void Private::process_external_change_settle_timer()
{
    const QSet<QString> ids = std::exchange(pending_external_change_settles, {});
    for (const QString& id : ids) {
        const Record record = document_observations.value(id);
        if (record)
            process_document_observation(id, record);
    }
}
