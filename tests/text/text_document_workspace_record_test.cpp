/*
 * Checks that a text session can be saved as a metadata object plus two byte arrays and rebuilt
 * from them in a second session with the same document id. record_of takes the three parts from an
 * open session, and the tests hand them, intact or altered, to restore_workspace_record on a newly
 * constructed one. The outcomes checked are a faithful copy, a clean result when only line breaks
 * differ, and a refusal that changes nothing. The last test restores a large read-only record that
 * carries no bytes.
 */
#include "tests/text/session_fixture.h"

#include <QJsonArray>

namespace text_test {
namespace {

using Record_test = Session_fixture;

// record_of fills this by position. Both byte arrays have the same type, so swapping them there
// would still compile and would exchange the current text with the saved baseline.
struct Record {
    QJsonObject metadata;
    QByteArray current;
    QByteArray loaded;
};

Record record_of(const QVX_text_document_session& session)
{
    return {session.workspace_metadata(), session.encoded_document_bytes(), session.save_baseline().capture};
}

// Asks Scintilla itself, which answers SCI_CANUNDO with nonzero when there is a step to undo, so
// the result does not rest on the session's own dirty flag.
bool can_undo(QVX_text_document_session& session)
{
    return session.document_buffer()->document_owner()->send(SCI_CANUNDO) != 0;
}

TEST_F(Record_test, metadata_then_restore_reproduces_the_document)
{
    const struct {
        const char* name;
        QByteArray file;
        const char* edit;
    } cases[] = {
        {"clean LF", "a\nb\n", nullptr},
        {"byte-order mark and CR LF, edited",
         "\xEF\xBB\xBF"
         "a\r\nb\r\n",
         "c"},
        {"edited without a final line end", "x\ny", "z\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto source = open(write(QStringLiteral("a.txt"), c.file));
        if (c.edit)
            append(*source, c.edit);
        const Record record = record_of(*source);
        // Adding or dropping a metadata member fails here. The malformed cases below show that a
        // record lacking a member is refused.
        EXPECT_EQ(record.metadata.size(), 27);

        QVX_text_document_session restored(source->document_id());
        // Starts non-empty so that the check after the restore proves a success clears an earlier
        // message.
        QString error = QStringLiteral("earlier");
        ASSERT_TRUE(
            restored.restore_workspace_record(record.metadata, record.current, record.loaded, &error));
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(restored.encoded_document_bytes(), source->encoded_document_bytes());
        EXPECT_EQ(restored.has_utf8_bom(), source->has_utf8_bom());
        EXPECT_EQ(restored.newline_mode(), source->newline_mode());
        EXPECT_EQ(restored.dirty(), source->dirty());
        EXPECT_EQ(restored.save_baseline().capture, source->save_baseline().capture);
        EXPECT_EQ(restored.loaded_content_fingerprint(), source->loaded_content_fingerprint());
        EXPECT_FALSE(restored.changed_on_disk());
        // Taking the metadata again from the restored session also covers the members that have no
        // check of their own above.
        EXPECT_EQ(restored.workspace_metadata(), record.metadata);
        EXPECT_EQ(can_undo(restored), source->dirty()) << "the loaded text is one undo step back";
    }
}

TEST_F(Record_test, line_break_only_differences_restore_clean_without_history)
{
    const auto source = open(write(QStringLiteral("a.txt"), "a\nb\n"));
    const Record record = record_of(*source);
    QVX_text_document_session restored(source->document_id());
    QString error;
    // The record says clean and its loaded bytes are the four of "a\nb\n", while the current bytes
    // are six with CR LF. The restore accepts the pair and keeps the CR LF text; different words
    // under a clean record are refused in the next test.
    ASSERT_TRUE(restored.restore_workspace_record(record.metadata, "a\r\nb\r\n", record.loaded, &error));
    EXPECT_EQ(restored.document_bytes(), "a\r\nb\r\n");
    EXPECT_FALSE(restored.dirty());
    EXPECT_FALSE(can_undo(restored));
}

TEST_F(Record_test, malformed_records_leave_the_fresh_session_untouched)
{
    const auto source = open(write(QStringLiteral("a.txt"), "a\nb\n"));
    const Record valid = record_of(*source);
    // Works on a copy of the valid metadata, so changes do not pile up from case to case. An
    // undefined value means the member is removed.
    const auto with = [&valid](const char* key, const QJsonValue& value) {
        QJsonObject changed = valid.metadata;
        if (value.isUndefined())
            changed.remove(QLatin1String(key));
        else
            changed.insert(QLatin1String(key), value);
        return changed;
    };
    QJsonObject autosave_read_only = with("autosave", true);
    autosave_read_only.insert(QStringLiteral("read_only"), true);
    QJsonObject large = with("mode", QStringLiteral("large_read_only"));
    large.insert(QStringLiteral("read_only"), true);

    const struct {
        const char* name;
        QJsonObject metadata;
        QByteArray current;
        QByteArray loaded;
    } cases[] = {
        {"upper-case fingerprint",
         with("loaded_content_fingerprint",
              valid.metadata.value("loaded_content_fingerprint").toString().toUpper()),
         valid.current, valid.loaded},
        {"another document id", with("document_id", QStringLiteral("doc-2")), valid.current, valid.loaded},
        {"a number for a decimal string", with("maximum_file_bytes", 0), valid.current, valid.loaded},
        {"a string for a flag", with("dirty", QStringLiteral("false")), valid.current, valid.loaded},
        {"an array for a text", with("title", QJsonArray{}), valid.current, valid.loaded},
        {"a missing member", with("recovery_draft_path", QJsonValue::Undefined), valid.current, valid.loaded},
        {"another version", with("session_version", 2), valid.current, valid.loaded},
        {"a newline mode not normalised", with("newline_mode", QStringLiteral("LF")), valid.current,
         valid.loaded},
        {"a negative size", with("loaded_size", QStringLiteral("-1")), valid.current, valid.loaded},
        {"an unknown mode", with("mode", QStringLiteral("preview")), valid.current, valid.loaded},
        {"autosave on a read-only record", autosave_read_only, valid.current, valid.loaded},
        {"clean but different content", valid.metadata, "other\n", valid.loaded},
        {"a byte-order mark promised but absent", with("has_utf8_bom", true), valid.current, valid.loaded},
        {"not UTF-8", with("dirty", true), "\xC3(", valid.loaded},
        {"large read-only with bytes", large, valid.current, valid.loaded},
    };
    // Taken from a session that never saw a record, so a member written before a refusal shows up
    // as a difference.
    const QJsonObject untouched = QVX_text_document_session(source->document_id()).workspace_metadata();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QVX_text_document_session fresh(source->document_id());
        QString error;
        EXPECT_FALSE(fresh.restore_workspace_record(c.metadata, c.current, c.loaded, &error));
        EXPECT_EQ(error, QStringLiteral("A saved text document could not be restored."));
        EXPECT_EQ(fresh.workspace_metadata(), untouched);
        EXPECT_TRUE(fresh.document_bytes().isEmpty());
    }
}

TEST_F(Record_test, a_large_read_only_record_takes_its_disk_state_from_the_record)
{
    const QString file = write(QStringLiteral("big.txt"), "content\n");
    auto source = open(file);
    QJsonObject metadata = source->workspace_metadata();
    metadata.insert(QStringLiteral("mode"), QStringLiteral("large_read_only"));
    metadata.insert(QStringLiteral("read_only"), true);
    metadata.insert(QStringLiteral("has_loaded_capture"), false);
    QVX_text_document_session restored(source->document_id());
    QString error;
    ASSERT_TRUE(restored.restore_workspace_record(metadata, {}, {}, &error)) << error.toStdString();
    EXPECT_EQ(restored.mode(), QStringLiteral("large_read_only"));
    EXPECT_TRUE(restored.read_only());
    EXPECT_FALSE(restored.source_available());
    EXPECT_FALSE(restored.changed_on_disk());
    // No bytes were passed to the restore, yet the size is that of "content\n": seven letters and
    // the line feed.
    EXPECT_EQ(restored.loaded_disk_state().size, 8);
}

}
}
