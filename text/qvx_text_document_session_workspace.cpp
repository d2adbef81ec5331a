/*
 * Describes a session as a JSON record, and rebuilds one from such a record and two byte arrays:
 * the current text and the text as loaded. A restore checks the whole record first and changes
 * nothing if it is refused. It then loads the old text, puts the current text over it as one edit,
 * and copies the remaining fields. Last, it compares the baseline with the disk and works out the
 * dirty state from the content. The record's keys and types must agree between the writer and the
 * checks.
 */
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_session_private.h"
#include "text/save_bytes.h"
#include "text/text_document_read.h"

#include <QJsonValue>
#include <QStringDecoder>

namespace {

const QByteArray utf8_bom("\xEF\xBB\xBF");

// Each of these must be present as a JSON string, so a key added here makes records without it
// fail. The two sizes are decimal strings too and so keep all their digits, where a double would
// turn 9007199254740993 into 9007199254740992.
const char* const string_members[] = {"document_id",
                                      "file_path",
                                      "suggested_file_name",
                                      "title",
                                      "mode",
                                      "newline_mode",
                                      "maximum_file_bytes",
                                      "save_baseline_path",
                                      "loaded_modified_time",
                                      "loaded_size",
                                      "loaded_content_fingerprint",
                                      "recovery_storage_directory",
                                      "recovery_draft_directory",
                                      "recovery_draft_path"};

const char* const bool_members[] = {
    "title_is_explicit",   "read_only",          "autosave",
    "autosave_blocked",    "file_exists",        "dirty",
    "render_markdown",     "has_utf8_bom",       "has_loaded_capture",
    "loaded_has_utf8_bom", "loaded_file_exists", "same_path_save_fingerprint_conflict"};

bool valid_utf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error, such as a lone E2 82, instead of
    // keeping it for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString, so hasError() has nothing to report
    // before this line.
    const QString decoded = decoder.decode(bytes);
    return !decoder.hasError();
}

QByteArrayView without_bom(const QByteArray& bytes, bool strip)
{
    // Stripping needs at least three bytes; record_is_valid() makes sure the mark is there. The
    // view borrows the bytes, which must outlive it.
    return strip ? QByteArrayView(bytes).sliced(utf8_bom.size()) : QByteArrayView(bytes);
}

// The values of a record that passed the type checks.
struct Workspace_record {
    QString mode;
    QString file_path;
    QString newline_mode;
    bool autosave = false;
    bool read_only = false;
    bool dirty = false;
    bool has_utf8_bom = false;
    bool has_loaded_capture = false;
    bool loaded_has_utf8_bom = false;
    bool loaded_file_exists = false;
    QDateTime loaded_modified_time;
    QByteArray fingerprint;
    // The original spelling is kept beside the decoded bytes so that the two can be compared.
    QString fingerprint_text;
    qint64 maximum_file_bytes = 0;
    qint64 loaded_size = 0;
    bool numbers_parsed = false;
    bool content_equal = false;
};

// Values of a missing key or wrong type come out as empty or false, so the type checks must have
// passed before the result means anything.
Workspace_record read_record(const QJsonObject& metadata, const QByteArray& current, const QByteArray& loaded)
{
    const auto text = [&metadata](const char* key) { return metadata.value(QLatin1String(key)).toString(); };
    const auto flag = [&metadata](const char* key) { return metadata.value(QLatin1String(key)).toBool(); };
    Workspace_record record;
    record.mode = text("mode");
    record.file_path = text("file_path");
    record.newline_mode = text("newline_mode");
    record.autosave = flag("autosave");
    record.read_only = flag("read_only");
    record.dirty = flag("dirty");
    record.has_utf8_bom = flag("has_utf8_bom");
    record.has_loaded_capture = flag("has_loaded_capture");
    record.loaded_has_utf8_bom = flag("loaded_has_utf8_bom");
    record.loaded_file_exists = flag("loaded_file_exists");
    record.loaded_modified_time = QDateTime::fromString(text("loaded_modified_time"), Qt::ISODateWithMs);
    record.fingerprint_text = text("loaded_content_fingerprint");
    // fromHex() skips characters that are not hex digits, so a bad text is noticed only by turning
    // the bytes back.
    record.fingerprint = QByteArray::fromHex(record.fingerprint_text.toLatin1());
    bool maximum_ok = false;
    bool size_ok = false;
    // An empty, malformed or overflowing number gives 0 and a false flag, which keeps it apart
    // from a real 0.
    record.maximum_file_bytes = text("maximum_file_bytes").toLongLong(&maximum_ok, 10);
    record.loaded_size = text("loaded_size").toLongLong(&size_ok, 10);
    record.numbers_parsed = maximum_ok && size_ok;
    // If one side has the mark and the other does not, the contents count as different without a
    // comparison.
    if (record.has_utf8_bom == record.loaded_has_utf8_bom)
        record.content_equal = qvx::text::content_equal(current, loaded);
    return record;
}

// The type checks come before read_record(), and the mark checks here are what make the later
// slicing valid.
bool record_is_valid(const QJsonObject& metadata, const QString& document_id, const QByteArray& current,
                     const QByteArray& loaded)
{
    // A missing version reads as 0 and is refused like any unknown one.
    if (metadata.value(QLatin1String("session_version")).toInt(0) != 1)
        return false;
    for (const char* key : string_members) {
        if (!metadata.value(QLatin1String(key)).isString())
            return false;
    }
    for (const char* key : bool_members) {
        if (!metadata.value(QLatin1String(key)).isBool())
            return false;
    }
    const Workspace_record record = read_record(metadata, current, loaded);
    const bool editable = record.mode == QLatin1String("editable");
    if (metadata.value(QLatin1String("document_id")).toString() != document_id)
        return false;
    if (!editable && record.mode != QLatin1String("large_read_only"))
        return false;
    // Only a mode that normalization leaves unchanged is accepted.
    if (QVX_text_document_session::normalized_newline_mode(record.newline_mode) != record.newline_mode)
        return false;
    if (!record.numbers_parsed || record.maximum_file_bytes < 0 || record.loaded_size < 0)
        return false;
    // Autosave needs a file to write to and permission to write it.
    if (record.autosave && (record.read_only || record.file_path.isEmpty()))
        return false;
    if (record.loaded_file_exists &&
        (!record.loaded_modified_time.isValid() || record.fingerprint.size() != 32))
        return false;
    // The round trip catches what fromHex() forgives: "zz" comes back empty and "AB" comes back as
    // "ab", so both are refused. An empty fingerprint passes, as a document without a loaded file
    // may have one.
    if (QString::fromLatin1(record.fingerprint.toHex()) != record.fingerprint_text)
        return false;
    // A record that says clean while its texts differ would hide unsaved changes.
    if (editable && !record.dirty && !record.content_equal)
        return false;
    if (!record.has_loaded_capture && !loaded.isEmpty())
        return false;
    if (editable) {
        if (record.has_utf8_bom && !current.startsWith(utf8_bom))
            return false;
        if (record.loaded_has_utf8_bom && record.has_loaded_capture && !loaded.startsWith(utf8_bom))
            return false;
    } else if (!record.read_only || record.dirty || record.file_path.isEmpty() || !current.isEmpty() ||
               !loaded.isEmpty()) {
        // A large document carries no text in the record: it must be clean, read-only and have a
        // path, with both byte arrays empty.
        return false;
    }
    // Invalid bytes would be altered by decoding, and the restored text would no longer match what
    // was stored.
    return valid_utf8(current) && valid_utf8(loaded);
}

}

// The text is not part of the record; the caller has to keep the current and loaded bytes and hand
// them back to restore_workspace_record().
QJsonObject QVX_text_document_session::workspace_metadata() const
{
    // A large document never reports a capture, in line with the check that its loaded bytes are
    // empty.
    const bool large = d->mode == QLatin1String("large_read_only");
    // An invalid time is written as an empty string, which the checks accept only if no file
    // existed at load.
    const QDateTime& modified = d->loaded_disk_state.modified_time;
    return {
        {QStringLiteral("session_version"), 1},
        {QStringLiteral("document_id"), d->document_id},
        {QStringLiteral("file_path"), d->file_path},
        {QStringLiteral("suggested_file_name"), d->suggested_file_name},
        {QStringLiteral("title"), d->title},
        {QStringLiteral("title_is_explicit"), d->title_is_explicit},
        {QStringLiteral("mode"), d->mode},
        {QStringLiteral("read_only"), d->read_only_requested},
        {QStringLiteral("autosave"), d->autosave},
        {QStringLiteral("autosave_blocked"), d->autosave_blocked},
        {QStringLiteral("file_exists"), d->file_exists},
        {QStringLiteral("dirty"), d->dirty},
        {QStringLiteral("render_markdown"), d->render_markdown},
        {QStringLiteral("newline_mode"), d->newline_mode},
        {QStringLiteral("has_utf8_bom"), d->has_utf8_bom},
        {QStringLiteral("maximum_file_bytes"), QString::number(d->maximum_file_bytes)},
        {QStringLiteral("has_loaded_capture"), d->has_loaded_capture && !large},
        {QStringLiteral("loaded_has_utf8_bom"), d->loaded_has_utf8_bom},
        {QStringLiteral("save_baseline_path"), d->save_baseline_path},
        {QStringLiteral("loaded_file_exists"), d->loaded_disk_state.exists},
        {QStringLiteral("loaded_modified_time"),
         modified.isValid() ? modified.toString(Qt::ISODateWithMs) : QString()},
        {QStringLiteral("loaded_size"), QString::number(d->loaded_disk_state.size)},
        {QStringLiteral("loaded_content_fingerprint"),
         QString::fromLatin1(d->loaded_content_fingerprint.toHex())},
        {QStringLiteral("same_path_save_fingerprint_conflict"), d->same_path_save_fingerprint_conflict},
        {QStringLiteral("recovery_storage_directory"), d->recovery_storage_directory},
        {QStringLiteral("recovery_draft_directory"), d->recovery_draft_directory},
        {QStringLiteral("recovery_draft_path"), d->recovery_draft_path},
    };
}

// A refused record sets the error. False with the error left alone means that a handler deleted
// the session midway.
bool QVX_text_document_session::restore_workspace_record(const QJsonObject& metadata,
                                                         const QByteArray& current_bytes,
                                                         const QByteArray& loaded_bytes, QString* error)
{
    if (!record_is_valid(metadata, d->document_id, current_bytes, loaded_bytes)) {
        if (error)
            *error = QStringLiteral("A saved text document could not be restored.");
        return false;
    }
    const auto text = [&metadata](const char* key) { return metadata.value(QLatin1String(key)).toString(); };
    const auto flag = [&metadata](const char* key) { return metadata.value(QLatin1String(key)).toBool(); };
    const Workspace_record record = read_record(metadata, current_bytes, loaded_bytes);
    const bool editable = record.mode == QLatin1String("editable");
    const QPointer<QVX_text_document_session> alive(this);

    d->file_path = record.file_path;
    if (editable) {
        // Both flags are needed: without a capture the loaded bytes are empty, and cutting three
        // bytes from them would be out of range.
        const bool strip_loaded = record.loaded_has_utf8_bom && record.has_loaded_capture;
        const QString loaded_text = qvx::decode_text_document_body(without_bom(loaded_bytes, strip_loaded));
        // The loaded text goes in first so that undo can lead back to it.
        set_loaded_text(loaded_text, flag("file_exists"), record.newline_mode, record.loaded_has_utf8_bom,
                        record.has_loaded_capture ? std::optional<QByteArray>(loaded_bytes) : std::nullopt,
                        nullptr);
        if (!alive)
            return false;
        if (current_bytes != loaded_bytes) {
            const QByteArrayView current = without_bom(current_bytes, record.has_utf8_bom);
            Quillpane_item* item = d->buffer->document_owner();
            // The group makes the change from loaded to current text a single undo step.
            item->send(SCI_BEGINUNDOACTION);
            item->send(SCI_SETTARGETSTART, 0);
            // The target covers the whole document in bytes, not characters.
            item->send(SCI_SETTARGETEND, uptr_t(d->buffer->length()));
            // The minimal form leaves the common start and end alone: going from "abcd" to "abXd"
            // replaces just the "c". The size is passed because the view need not end in a null
            // byte.
            item->send(SCI_REPLACETARGETMINIMAL, uptr_t(current.size()),
                       reinterpret_cast<sptr_t>(current.data()));
            item->send(SCI_ENDUNDOACTION);
            if (!alive)
                return false;
            d->buffer->request_syntax_repair();
            // The bytes differ but count as equal content, so the edit is no user change: its undo
            // step is dropped and the text becomes the save point.
            if (record.content_equal) {
                d->buffer->delete_undo_history();
                d->buffer->set_save_point();
            }
        }
    }

    // The fields follow the load because it was given the loaded state's values. The mark flag,
    // for one, may differ between loaded and current text.
    d->suggested_file_name = text("suggested_file_name");
    d->title = text("title");
    d->title_is_explicit = flag("title_is_explicit");
    d->mode = record.mode;
    d->read_only_requested = record.read_only;
    d->autosave = record.autosave;
    d->autosave_blocked = flag("autosave_blocked");
    d->file_exists = flag("file_exists");
    d->render_markdown = flag("render_markdown");
    d->newline_mode = record.newline_mode;
    d->has_utf8_bom = record.has_utf8_bom;
    d->maximum_file_bytes = record.maximum_file_bytes;
    d->save_baseline_path = text("save_baseline_path");
    d->loaded_disk_state = {record.loaded_file_exists, record.loaded_modified_time, record.loaded_size};
    d->loaded_content_fingerprint = record.fingerprint;
    d->loaded_capture = loaded_bytes;
    d->loaded_has_utf8_bom = record.loaded_has_utf8_bom;
    d->has_loaded_capture = record.has_loaded_capture;
    // The baseline has just been replaced, so an earlier comparison result no longer applies.
    invalidate_dirty_comparison();
    d->same_path_save_fingerprint_conflict = flag("same_path_save_fingerprint_conflict");
    d->recovery_storage_directory = text("recovery_storage_directory");
    d->recovery_draft_directory = text("recovery_draft_directory");
    d->recovery_draft_path = text("recovery_draft_path");

    // A large document is not looked up on disk here; its stored state stands in for the present
    // one.
    disk_state_t present = d->loaded_disk_state;
    if (editable) {
        present = stat_disk_state(d->file_path);
    } else {
        // These override the flags copied above, whatever the record said.
        d->has_loaded_capture = false;
        d->file_exists = false;
    }
    d->external_file_present = present.exists;
    // Assigned directly, so restoring does not go through the setters that report a change on
    // disk.
    d->changed_on_disk = d->disk_state_changed_from_baseline(present);

    // Sets the line end for new input and converts no existing text. Modes other than crlf and cr
    // use LF.
    d->buffer->set_eol_mode(record.newline_mode == QLatin1String("crlf")
                                ? SC_EOL_CRLF
                                : (record.newline_mode == QLatin1String("cr") ? SC_EOL_CR : SC_EOL_LF));
    // This has to follow the replacement above, which a read-only buffer would reject.
    d->buffer->set_read_only(d->read_only_requested);
    // The edits above may have started the timer, and a restore should not cause a save by itself.
    d->autosave_timer->stop();
    if (!d->loading_text)
        refresh_dirty_from_content();
    if (!alive)
        return false;
    if (error)
        error->clear();
    return true;
}
