/*
 * Carries out direct commands on open text documents: opening them in a fixed mode, activating,
 * saving, discarding, replacing source text and describing unsaved work. Commands find the session
 * by view or document id and answer an unknown id with a refusal or an empty result. Saving and
 * discarding can run handlers that change the registry, so the loops over documents walk a copy of
 * the ids and look each one up again. The code also works out the path keys that keep Save Copy
 * out of managed storage.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/log_stream.h"
#include "logging/user_path.h"
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_manager_private.h"
#include "text/text_document_read.h"

#include <filesystem>

namespace {

QVariantMap replace_refusal(const char* code)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error_code"), QString::fromLatin1(code)}};
}

// In UTF-8 the bytes after the first one of a character have 10 as their top bits. The mask also
// copes with sign extension: 0xA9 read as -87 still gives 0x80.
bool is_continuation_byte(sptr_t byte)
{
    return (byte & 0xC0) == 0x80;
}

// A high surrogate must be followed at once by a low one, and the pair is stepped over together. A
// low one met on its own fails. Empty text is valid.
bool is_valid_utf16(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (unit.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

}

QString QVX_text_document_manager::open_text_document_from_text(const QString& text,
                                                                const QVariantMap& options)
{
    const QByteArray bytes = text.toUtf8();
    const qint64 limit = maximum_file_bytes_from_options(options, 0);
    // The size is counted in UTF-8 bytes, so é counts as two, and a limit of 0 means no limit.
    // Options that ask for read-only or autosave are refused, not ignored, and the caller gets an
    // empty id.
    if (qvx::text_document_contains_binary_bytes(bytes) || (limit > 0 && bytes.size() > limit) ||
        requested_read_only_from_options(options) || autosave_from_options(options)) {
        qz_warning() << "Generated text requires an editable document within its text and size policy.";
        return {};
    }
    return create_or_activate_session(QString(), options, Requested_mode::editable, false, true,
                                      activate_from_options(options), text, nullptr);
}

QVariantMap QVX_text_document_manager::request_text_log_open(const QString& path, const QVariantMap& options)
{
    QVariantMap log_options = options;
    // insert replaces what the caller put under these keys, so the request goes out as read-only
    // even if the options said otherwise.
    log_options.insert(QStringLiteral("preferred_mode"), QStringLiteral("large_read_only"));
    log_options.insert(QStringLiteral("read_only"), true);
    return request_text_document_open(path, log_options);
}

QVariantMap QVX_text_document_manager::request_configuration_document_open(const QString& path,
                                                                           const QVariantMap& options)
{
    QVariantMap editable_options = options;
    // Here too the fixed values win over the caller's, this time in favour of editing.
    editable_options.insert(QStringLiteral("preferred_mode"), QStringLiteral("editable"));
    editable_options.insert(QStringLiteral("read_only"), false);
    return request_text_document_open(path, editable_options);
}

// Adds a view to a document that is already open. An unknown document, one whose workspace is
// closing, or a manager that admits no new documents gives an empty id.
QString QVX_text_document_manager::open_text_view(const QString& document_id, const QVariantMap& options)
{
    QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
    if (!d->acquisition_admission || !session || session->workspace_close_pending())
        return {};
    return create_view_for_session(session, placement_key_from_options(options),
                                   activate_from_options(options));
}

bool QVX_text_document_manager::activate_text_document(const QString& document_id)
{
    const QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
    if (!session)
        return false;
    // Prefers the session's active view and falls back to its first one. A document without views
    // cannot be activated.
    QString view = session->active_view_id();
    if (view.isEmpty() && session->view_count() > 0)
        view = session->view_ids().first();
    if (view.isEmpty())
        return false;
    set_active_view(view);
    return true;
}

bool QVX_text_document_manager::activate_text_view(const QString& view_id)
{
    if (!d->sessions_by_view_id.contains(view_id))
        return false;
    set_active_view(view_id);
    return true;
}

bool QVX_text_document_manager::save_text_document(const QString& document_id)
{
    const QPointer<QVX_text_document_session> session = d->sessions_by_document_id.value(document_id);
    if (!session || !session->save())
        return false;
    // The session may leave the registry during the save. Only one still registered under this id
    // is refiled, and the save counts as done either way.
    if (d->session_is_registered(session, document_id))
        d->refile_after_disk_baseline(document_id, session->file_path());
    return true;
}

bool QVX_text_document_manager::save_text_view(const QString& view_id)
{
    const QVX_text_document_session* session = d->sessions_by_view_id.value(view_id);
    if (!session) {
        qz_warning() << "QVX_text_document_manager::save_text_view missing session."
                     << " view_id=" << view_id;
        return false;
    }
    return save_text_document(session->document_id());
}

bool QVX_text_document_manager::save_all_text_documents()
{
    const QPointer<QVX_text_document_manager> alive(this);
    // Documents that cannot be saved in place are passed over here, but they stay dirty and so
    // make the final result false.
    for (const QString& document_id : d->sessions_by_document_id.keys()) {
        const QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
        if (session && session->dirty() && session->can_attempt_save_in_place())
            save_text_document(document_id);
        // A save can run handlers that destroy the manager, after which d must not be touched.
        if (!alive)
            return false;
    }
    Q_EMIT dirty_documents_changed();
    return alive && !has_dirty_documents();
}

// Returns true as well when the session has no autosave or no changes, so true does not prove that
// a write took place.
bool QVX_text_document_manager::flush_autosave_for_session(QVX_text_document_session* session)
{
    if (!session->autosave() || !session->dirty())
        return true;
    // A file that changed on disk is not overwritten. Autosave is blocked, the draft is handed
    // over for conflict retention, and the flush counts as failed.
    if (session->changed_on_disk()) {
        const QPointer<QVX_text_document_manager> alive(this);
        const QPointer<QVX_text_document_session> guarded(session);
        session->set_autosave_blocked(true);
        if (alive && guarded)
            request_conflict_draft_retention(guarded, false);
        return false;
    }
    const QString document_id = session->document_id();
    const QPointer<QVX_text_document_session> guarded(session);
    const bool ok = save_text_document(document_id);
    if (!ok && guarded) {
        // Set before the refresh, so that the views are updated with the block already in place.
        guarded->set_autosave_blocked(true);
        d->refresh_document_views(document_id);
        Q_EMIT dirty_documents_changed();
        if (guarded)
            qz_warning() << "Autosave could not write a text document."
                         << " document_id=" << document_id << " path=" << guarded->file_path()
                         << " error_text=" << guarded->error_text();
    }
    return ok;
}

bool QVX_text_document_manager::flush_pending_autosaves()
{
    bool all = true;
    for (const QString& document_id : d->sessions_by_document_id.keys())
        if (QVX_text_document_session* session = d->sessions_by_document_id.value(document_id))
            all = flush_autosave_for_session(session) && all;
    return all;
}

bool QVX_text_document_manager::discard_text_document(const QString& document_id)
{
    if (d->workspace_close_pending)
        return false;
    const QPointer<QVX_text_document_session> session = d->sessions_by_document_id.value(document_id);
    if (!session)
        return false;
    // A clean document has nothing to discard and counts as a success, so
    // discard_all_text_documents is not failed by it.
    if (!session->dirty())
        return true;
    const QPointer<QVX_text_document_manager> alive(this);
    const bool ok = session->discard_changes();
    // The discard may have destroyed the manager. Its outcome can still be returned, but the
    // registry and the signal are out of reach.
    if (!alive)
        return ok;
    if (ok && d->session_is_registered(session, document_id))
        d->refile_after_disk_baseline(document_id, session->file_path());
    Q_EMIT dirty_documents_changed();
    return ok;
}

bool QVX_text_document_manager::discard_all_text_documents()
{
    bool all = true;
    for (const QString& document_id : d->sessions_by_document_id.keys())
        all = discard_text_document(document_id) && all;
    return all;
}

// Replaces the whole text or one byte range, provided the caller's two revisions still match. The
// checks come first, and a refusal from them leaves the text untouched. Once the replacement has
// been sent, a failure is reported as outcome_unknown, because some of it may have been applied.
QVariantMap QVX_text_document_manager::replace_text_source(const QString& view_id,
                                                           quint64 expected_binding_revision,
                                                           quint64 expected_content_revision,
                                                           const QString& text,
                                                           std::optional<std::pair<quint64, quint64>> range)
{
    QVX_text_document_session* found = d->sessions_by_view_id.value(view_id);
    if (!found || !text_document_control_allowed(found) || !found->source_available())
        return replace_refusal("unavailable");
    Quillpane_item* found_editor = found->document_buffer()->document_owner();
    if (found->read_only() || found->document_buffer()->read_only())
        return replace_refusal("read_only");
    // Byte offsets only make sense against the text the caller saw, so a difference in either
    // revision refuses the call.
    if (expected_binding_revision != found_editor->native_binding_revision() ||
        expected_content_revision != found_editor->native_content_revision())
        return replace_refusal("stale");
    // A value of 0 or more means that a tentative undo point is set, as during input method
    // composition. Replacing text then would cut into an unfinished edit.
    if (found_editor->send(SCI_GETUNDOTENTATIVE) >= 0)
        return replace_refusal("unavailable");
    const auto length = static_cast<quint64>(found_editor->send(SCI_GETLENGTH));
    quint64 start = 0;
    quint64 count = length;
    if (range) {
        // Tested before the subtraction below because the values are unsigned: with length 10 and
        // start 12, length - start would wrap to a huge number.
        if (range->first > length)
            return replace_refusal("invalid_offset");
        start = range->first;
        count = range->second;
    }
    // Written as a subtraction so that a huge count cannot overflow start + count. With length 10
    // and start 4, a count of 7 fails because only 6 bytes are left.
    if (count > length - start)
        return replace_refusal("invalid_offset");
    // Both ends must fall between characters. In a text of é alone, bytes C3 A9, offset 1 lands on
    // A9 and is refused. An end at the document's length has no byte to look at and passes.
    if ((start < length && is_continuation_byte(found_editor->send(SCI_GETCHARAT, start))) ||
        (start + count < length && is_continuation_byte(found_editor->send(SCI_GETCHARAT, start + count))))
        return replace_refusal("invalid_offset");
    // Checked before toUtf8, which would put other characters in place of unpaired surrogates and
    // so alter the text unnoticed.
    if (!is_valid_utf16(text))
        return replace_refusal("invalid_utf8");

    const QByteArray bytes = text.toUtf8();
    // Notifications from the edit can run handlers that close the document, so both objects are
    // held by guarded pointers and tested afterwards.
    const QPointer<QVX_text_document_session> session(found);
    const QPointer<Quillpane_item> editor(found_editor);
    // Clears an older error, so that the status read after the edit belongs to this replacement.
    editor->send(SCI_SETSTATUS, 0);
    editor->send(SCI_SETTARGETRANGE, start, static_cast<sptr_t>(start + count));
    // The minimal form keeps the beginning and end that old and new text share and replaces only
    // what lies between, so matching text is not rewritten.
    editor->send(SCI_REPLACETARGETMINIMAL, static_cast<uptr_t>(bytes.size()),
                 reinterpret_cast<sptr_t>(bytes.data()));
    if (!session || !editor || editor->send(SCI_GETSTATUS) != 0)
        return replace_refusal("outcome_unknown");
    // A pending write is tested first, so a document that is both being written and dirty is
    // reported as pending.
    const QString persistence = session->write_pending() ? QStringLiteral("pending")
                                : session->dirty()       ? QStringLiteral("dirty")
                                                         : QStringLiteral("clean");
    // changed compares against the revision that was current when the call began. The caller needs
    // the new content_token for its next replacement, since the old one is refused as stale once
    // the text has changed.
    return {
        {QStringLiteral("ok"), true},
        {QStringLiteral("applied"), true},
        {QStringLiteral("changed"), editor->native_content_revision() != expected_content_revision},
        {QStringLiteral("content_token"),
         QVariantMap{
             {QStringLiteral("binding_revision"), QString::number(editor->native_binding_revision())},
             {QStringLiteral("content_revision"), QString::number(editor->native_content_revision())}}},
        {QStringLiteral("persistence"), persistence},
    };
}

QVariantMap QVX_text_document_manager::request_text_view_recovery_draft_open(const QString& view_id)
{
    const QVX_text_document_session* session = d->sessions_by_view_id.value(view_id);
    // An unknown view and a session without a recovery draft both give an empty map, so the caller
    // cannot tell them apart.
    if (!session || session->recovery_draft_path().isEmpty())
        return {};
    const QVariantMap options{
        {QStringLiteral("title"), QStringLiteral("Recovery draft: %1").arg(session->title())},
        {QStringLiteral("recovery_directory"), QString()},
        {QStringLiteral("read_only"), true}};
    return request_text_document_open(session->recovery_draft_path(), options);
}

QStringList QVX_text_document_manager::open_text_document_ids() const
{
    return d->sessions_by_document_id.keys();
}

QStringList QVX_text_document_manager::open_text_view_ids(const QString& document_id) const
{
    const QVX_text_document_session* session = d->sessions_by_document_id.value(document_id);
    return session ? session->view_ids() : QStringList();
}

QStringList QVX_text_document_manager::dirty_text_document_ids() const
{
    QStringList ids;
    for (auto it = d->sessions_by_document_id.cbegin(); it != d->sessions_by_document_id.cend(); ++it)
        if (it.value()->dirty())
            ids.append(it.key());
    return ids;
}

bool QVX_text_document_manager::all_dirty_documents_directly_saveable() const
{
    // Sessions without unresolved changes are ignored, so the answer is also true when there is
    // nothing to save.
    for (const auto* session : d->sessions_by_document_id)
        if (session->has_unresolved_changes() && !session->can_save_in_place())
            return false;
    return true;
}

QVariantList QVX_text_document_manager::dirty_text_document_close_entries() const
{
    QVariantList entries;
    for (const auto* session : d->sessions_by_document_id) {
        if (!session->has_unresolved_changes())
            continue;
        // An untitled document with none of these other obstacles gets an empty block reason,
        // while can_direct_save still carries the session's own answer.
        const bool untitled_and_free = session->file_path().isEmpty() && !session->read_only() &&
                                       !session->write_pending() && !session->changed_on_disk();
        entries.append(QVariantMap{
            {QStringLiteral("document_id"), session->document_id()},
            {QStringLiteral("title"), session->title()},
            {QStringLiteral("display_title"), session->display_title()},
            {QStringLiteral("path"), session->file_path()},
            {QStringLiteral("suggested_file_name"), session->suggested_file_name()},
            {QStringLiteral("can_direct_save"), session->can_save_in_place()},
            {QStringLiteral("save_block_reason"),
             untitled_and_free ? QString() : session->save_block_reason()},
            {QStringLiteral("error_text"), session->error_text()},
            {QStringLiteral("error_paths"), session->error_paths()},
        });
    }
    return entries;
}

// Applies to copies requested afterwards; a request already accepted holds its own copy of both
// lists.
void QVX_text_document_manager::set_save_copy_reserved_paths(const QStringList& roots,
                                                             const QStringList& files)
{
    d->save_copy_reserved_roots = roots;
    d->save_copy_reserved_files = files;
}

std::optional<QString> QVX_text_document_manager::save_copy_path_key(const QString& path)
{
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists, links included, and normalizes
    // the rest as text. A copy target that does not exist yet therefore still gets a key.
    const std::filesystem::path canonical =
        std::filesystem::weakly_canonical(std::filesystem::path(path.toStdString()), error);
    if (error)
        return std::nullopt;
    // With / as the only separator, the folder test in save_copy_reserved_path_error can look for
    // the root's key followed by a single /.
    return qvx::normalize_path_for_compare(QString::fromStdString(canonical.string()))
        .replace(QLatin1Char('\\'), QLatin1Char('/'));
}

// Returns an empty string when the path is allowed. A path without a key is refused as soon as
// there is a non-empty entry to compare it with. With nothing to compare it passes here, and
// write_copy refuses it through its own key test.
QString QVX_text_document_manager::save_copy_reserved_path_error(const QString& path,
                                                                 const QStringList& roots,
                                                                 const QStringList& files)
{
    const QString unverifiable =
        QStringLiteral("Could not verify the copy path against managed storage. Your draft remains open.");
    const QString reserved =
        QStringLiteral("Save Copy needs a path outside managed storage. Choose another folder.");
    const std::optional<QString> key = save_copy_path_key(path);
    for (const QString& root : roots) {
        if (root.isEmpty())
            continue;
        const std::optional<QString> root_key = save_copy_path_key(qvx::normalize_user_path(root));
        if (!key || !root_key)
            return unverifiable;
        // The added / keeps the match to whole folder names: with root /data/store,
        // /data/store/a.txt is refused but /data/storehouse/a.txt is not.
        if (*key == *root_key || key->startsWith(*root_key + QLatin1Char('/')))
            return reserved;
    }
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        const std::optional<QString> file_key = save_copy_path_key(qvx::normalize_user_path(file));
        if (!key || !file_key)
            return unverifiable;
        // Files are matched by their exact key, so other names in the same folder stay available.
        if (*key == *file_key)
            return reserved;
    }
    return {};
}

// With a session, the answer is left to bookmark_navigation_allowed. A null session asks about the
// manager as a whole: bookmarks enabled, saves admitted and no workspace close pending.
bool QVX_text_document_manager::text_document_control_allowed(const QVX_text_document_session* session) const
{
    if (session)
        return bookmark_navigation_allowed(session);
    return d->bookmarks_enabled && d->save_admission && !d->workspace_close_pending;
}
