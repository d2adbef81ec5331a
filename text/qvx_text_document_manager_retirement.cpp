/*
 * Holds a path, a directory and a list of paths in retirement, so that open documents under them
 * are marked as closing and saves aimed at them are refused until the matching finish call.
 * Beginning runs its checks first, then records the retirement under a request id and marks the
 * sessions it covers. Finishing takes that id, closes the documents if asked, drops the record and
 * works out the closing marks afresh. Both halves call into sessions and emit signals, so they
 * watch through a guarded pointer whether the manager still exists.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/user_path.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/text_document_input_path.h"

using Private = QVX_text_document_manager_private;

namespace {

QVariantMap refused()
{
    return {{QStringLiteral("accepted"), false}};
}

bool retirement_covers(const Private::Text_retirement& retirement, const QString& candidate)
{
    return QVX_text_document_manager::retirement_contains_path(candidate, retirement.path,
                                                               retirement.directory, retirement.paths);
}

}

// An empty candidate matches nothing, and an empty directory key is skipped so that it cannot act
// as a prefix. The separator is added before the prefix test to keep out siblings with longer
// names: for the directory key /a/b, the keys /a/b and /a/b/c.txt are covered, but /a/bc.txt is
// not.
bool QVX_text_document_manager::retirement_contains_path(const QString& candidate, const QString& exact_path,
                                                         const QString& directory,
                                                         const QList<QString>& paths)
{
    if (candidate.isEmpty())
        return false;
    const QString key = recorded_bookmark_path_key(candidate);
    if (key == recorded_bookmark_path_key(exact_path))
        return true;
    const QString directory_key = recorded_bookmark_path_key(directory);
    if (!directory_key.isEmpty() &&
        (key == directory_key || key.startsWith(directory_key + QLatin1Char('/')) ||
         key.startsWith(directory_key + QLatin1Char('\\'))))
        return true;
    for (const QString& path : paths)
        if (key == recorded_bookmark_path_key(path))
            return true;
    return false;
}

bool Private::text_retirement_covers(const QString& candidate) const
{
    for (const Text_retirement& retirement : text_retirements)
        if (retirement_covers(retirement, candidate))
            return true;
    return false;
}

bool QVX_text_document_manager::text_retirement_blocks_path(const QString& path) const
{
    return d->text_retirement_covers(path);
}

// Matches by document id rather than by path, so it answers for the documents gathered when the
// retirement began.
bool QVX_text_document_manager::text_document_retirement_pending(
    const QVX_text_document_session* session) const
{
    if (!session)
        return false;
    for (const Private::Text_retirement& retirement : std::as_const(d->text_retirements))
        if (retirement.document_ids.contains(session->document_id()))
            return true;
    return false;
}

// One busy session makes begin_text_document_retirement refuse the whole request; the document is
// not simply left out.
bool Private::session_busy_for_retirement(const QVX_text_document_session& session) const
{
    return session.write_pending() || session.workspace_close_pending() || session.content_load_guard() ||
           session.bookmark_mutating();
}

QVariantMap QVX_text_document_manager::begin_text_document_retirement(const QString& path,
                                                                      const QString& directory,
                                                                      QList<QString> paths)
{
    Private::Text_retirement retirement;
    retirement.path = qvx::resolve_text_document_input_path(path);
    retirement.directory = qvx::resolve_text_document_input_path(directory);
    bool reserved = false;
    // The path must be one of the reserved roots or lie below one. Each root is passed as the
    // directory argument, with the exact path and the list left empty.
    for (const QString& root : std::as_const(d->save_copy_reserved_roots))
        reserved = reserved || retirement_contains_path(retirement.path, {},
                                                        qvx::resolve_text_document_input_path(root), {});
    if (!reserved || retirement.path.isEmpty() || d->workspace_close_pending || !d->acquisition_admission)
        return refused();
    if (d->text_retirement_covers(retirement.path))
        return refused();
    if (!retirement.directory.isEmpty() && (d->text_retirement_covers(retirement.directory) ||
                                            recovery_draft_directory_is_busy(retirement.directory)))
        return refused();
    // Entries are normalized in place because the next loop reads them again. A refusal here still
    // leaves no trace, since nothing has been recorded yet.
    for (QString& entry : paths) {
        entry = qvx::normalize_user_path(entry);
        if (d->text_retirement_covers(entry))
            return refused();
    }
    // Blank entries and repeats are dropped after normalizing, so two spellings that normalize to
    // the same text are kept once.
    for (const QString& entry : std::as_const(paths))
        if (!entry.isEmpty() && !retirement.paths.contains(entry))
            retirement.paths.append(entry);
    // This is the last point of refusal. The ids are only collected here, and sessions are marked
    // once the whole scan has passed, so a busy session found late leaves no other session marked.
    for (auto it = d->sessions_by_document_id.cbegin(); it != d->sessions_by_document_id.cend(); ++it) {
        const QVX_text_document_session* session = it.value();
        if (!session || !retirement_covers(retirement, session->file_path()))
            continue;
        if (d->session_busy_for_retirement(*session))
            return refused();
        retirement.document_ids.append(it.key());
    }
    const QString request_id = QStringLiteral("text_retire_%1").arg(d->next_acquisition_serial++);
    d->text_retirements.insert(request_id, retirement);
    // Acquisitions already under way get the retirement in their own list, which finishing the
    // retirement does not clear here.
    for (const auto& acquisition : std::as_const(d->text_acquisitions))
        acquisition->retirements.append(retirement);
    const QPointer<QVX_text_document_manager> alive(this);
    // Each session is looked up again by id, because marking an earlier one may have changed the
    // set of sessions or ended the manager.
    for (const QString& document_id : std::as_const(retirement.document_ids)) {
        if (QVX_text_document_session* session = d->sessions_by_document_id.value(document_id))
            session->set_workspace_close_pending(true);
        if (!alive)
            return refused();
    }
    Q_EMIT text_acquisitions_changed();
    return {{QStringLiteral("accepted"), true},
            {QStringLiteral("request_id"), request_id},
            {QStringLiteral("document_ids"), QStringList(retirement.document_ids)}};
}

QVariantMap QVX_text_document_manager::finish_text_document_retirement(const QString& request_id,
                                                                       bool close_documents)
{
    const auto found = d->text_retirements.constFind(request_id);
    if (found == d->text_retirements.cend())
        return {{QStringLiteral("success"), false}};
    // Copied out because the closes below can alter the map, and the entry itself is removed
    // before the ids are used for the last time.
    const QList<QString> document_ids = found->document_ids;
    // Answer for the case where a call below destroys the manager: it carries success but neither
    // close_pending nor document_ids.
    const QVariantMap destroyed{{QStringLiteral("success"), true}};
    const QPointer<QVX_text_document_manager> alive(this);
    if (close_documents) {
        for (const QString& document_id : document_ids) {
            QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
            if (!session)
                continue;
            session->retire_autosave();
            if (!alive)
                return destroyed;
            // Raised only around this one close. It is part of the manager's private data, so it
            // may be lowered only after the check that the manager survived.
            d->retirement_closing = true;
            close_text_document(document_id);
            if (!alive)
                return destroyed;
            d->retirement_closing = false;
        }
    }
    d->text_retirements.remove(request_id);
    for (const QString& document_id : document_ids) {
        QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
        if (!session)
            continue;
        // Reached for documents still registered, whether closing was not asked for or has not
        // completed. The mark stays on if a workspace close or the document's own close flag still
        // needs it.
        session->set_workspace_close_pending(d->workspace_close_pending || d->workspace_close_flag(session));
        if (!alive)
            return destroyed;
    }
    // Read before the signal, so the answer reflects the state before listeners react.
    const bool close_pending = has_pending_text_workspace_closes();
    Q_EMIT text_acquisitions_changed();
    if (!alive)
        return destroyed;
    begin_workspace_checkpoint();
    return {{QStringLiteral("success"), true},
            {QStringLiteral("close_pending"), close_pending},
            {QStringLiteral("document_ids"), QStringList(document_ids)}};
}
