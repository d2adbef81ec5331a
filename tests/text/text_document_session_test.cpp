/*
 * Covers the session's rules apart from the details of saving, and the list model that holds view
 * descriptors. The session tests set locks, titles, errors, views or disk content and then read
 * back the derived state, such as dirty, read-only, the display title and the reason a save is
 * blocked. Several locks and flags feed one answer, so the order of the setters is often the very
 * thing under test. One test deletes the session from inside its own signals. The model test runs
 * by itself and follows row numbers through inserts, renames, removals and resets.
 */
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_model.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>

#include <functional>

namespace text_test {
namespace {

using Session_test = Session_fixture;

// A row of the rule table: act runs on a session freshly opened on on_disk, and the three flags
// are the state expected afterwards. The session's read-only flag and that of its buffer are
// listed separately because the buffer is what actually refuses typing, so both have to agree with
// the locks.
struct Rule_case {
    const char* name;
    QByteArray on_disk;
    std::function<void(QVX_text_document_session&)> act;
    bool dirty;
    bool read_only;
    bool buffer_read_only;
};

TEST_F(Session_test, locks_and_dirty_rules)
{
    // Builds an act that appends the text. The closure keeps only the pointer, which is fine for
    // string literals because they live as long as the program.
    const auto type = [](const char* text) {
        return [text](QVX_text_document_session& session) { append(session, text); };
    };
    const Rule_case cases[] = {
        {"crlf in the editor against lf on disk is clean", "a\nb\n",
         [](QVX_text_document_session& session) { session.set_text(QStringLiteral("a\r\nb\r\n")); }, false,
         false, false},
        {"an edit makes it dirty", "a\n", type("x"), true, false, false},
        {"an edit undone back to the loaded text is clean", "a\n",
         [](QVX_text_document_session& session) {
             // Dirty has to follow the content and not the fact that an edit took place: one undo
             // brings back "a\n", and the document counts as unchanged.
             append(session, "x");
             session.document_buffer()->document_owner()->send(SCI_UNDO);
         },
         false, false, false},
        {"another newline mode than on disk is dirty", "a\n",
         [](QVX_text_document_session& session) { session.set_newline_mode(QStringLiteral(" CRLF ")); }, true,
         false, false},
        {"back to the disk's newline mode is clean", "a\r\n",
         [](QVX_text_document_session& session) {
             session.set_newline_mode(QStringLiteral("unix"));
             session.set_newline_mode(QStringLiteral("crlf"));
         },
         false, false, false},
        {"a pending write locks the buffer and ignores setters", "a\n",
         [](QVX_text_document_session& session) {
             // The lock comes first so that the setters after it run into it. If the new text or
             // the "cr" mode got through, the document would differ from "a\n" on disk and be
             // dirty.
             session.set_write_pending(true);
             session.set_text(QStringLiteral("changed"));
             session.set_mode(QStringLiteral("large_read_only"));
             session.set_newline_mode(QStringLiteral("cr"));
             session.set_read_only(true);
         },
         false, true, true},
        {"a large read-only document stays read-only after a save lock", "a\n",
         [](QVX_text_document_session& session) {
             // The document is read-only before the lock is taken. Releasing the lock must bring
             // back that earlier state and not simply make the buffer writable.
             session.set_mode(QStringLiteral("large_read_only"));
             session.set_read_only(true);
             session.set_write_pending(true);
             session.set_write_pending(false);
         },
         false, true, true},
        {"an editable document becomes writable after a save lock", "a\n",
         [](QVX_text_document_session& session) {
             session.set_write_pending(true);
             session.set_write_pending(false);
         },
         false, false, false},
        {"the workspace lock and the write lock overlap", "a\n",
         [](QVX_text_document_session& session) {
             // The locks are taken one after the other and only the first is released. The buffer
             // must stay locked until neither holds it, so one release may not undo the other
             // lock.
             session.set_workspace_close_pending(true);
             session.set_write_pending(true);
             session.set_workspace_close_pending(false);
         },
         false, true, true},
        {"read-only refuses typing", "a\n",
         [](QVX_text_document_session& session) {
             // Read-only is set before the append. The text therefore stays "a\n", which is why
             // the row expects a document that is not dirty.
             session.set_read_only(true);
             append(session, "x");
         },
         false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = open(write(QStringLiteral("doc.txt"), c.on_disk));
        c.act(*session);
        EXPECT_EQ(session->dirty(), c.dirty);
        EXPECT_EQ(session->read_only(), c.read_only);
        EXPECT_EQ(session->document_buffer()->read_only(), c.buffer_read_only);
    }
}

TEST_F(Session_test, save_state_names_the_first_block)
{
    auto session = open(write(QStringLiteral("doc.txt"), "a\n"));
    EXPECT_TRUE(session->can_save_in_place());
    // A closing workspace blocks the save but leaves the reason empty, so callers can't take an
    // empty reason to mean that saving is possible.
    session->set_workspace_close_pending(true);
    EXPECT_FALSE(session->can_save_in_place());
    EXPECT_TRUE(session->save_block_reason().isEmpty()) << "the workspace lock gives no reason";
    session->set_workspace_close_pending(false);

    write(QStringLiteral("doc.txt"), "changed on disk\n");
    session->refresh_disk_state();
    EXPECT_TRUE(session->changed_on_disk());
    // A changed file still allows the attempt but not the save. The attempt is useful even so,
    // because a save that meets a conflict stores the text as a recovery draft.
    EXPECT_TRUE(session->can_attempt_save_in_place());
    EXPECT_FALSE(session->can_save_in_place());
    EXPECT_EQ(session->save_block_reason(), QStringLiteral("File changed on disk. Reload before saving."));
    // The disk conflict still exists at this point, so this fixes the precedence: a running write
    // is named before a changed file.
    session->set_write_pending(true);
    EXPECT_EQ(session->save_block_reason(), QStringLiteral("The document is being saved."));
}

TEST_F(Session_test, titles_errors_and_markdown)
{
    QVX_text_document_session session(QStringLiteral("doc-1"));
    session.set_derived_title(QStringLiteral("derived"));
    // Equal to the derived title on purpose. The call must mark the title as explicit even though
    // the visible value doesn't change, or the next derived title would replace it.
    session.set_title(QStringLiteral("derived"));
    session.set_derived_title(QStringLiteral("other"));
    EXPECT_EQ(session.title(), QStringLiteral("derived"))
        << "an explicit title, even an unchanged one, stays";

    session.initialize_from_text(QStringLiteral("x"), QStringLiteral("notes.markdown"));
    EXPECT_TRUE(session.markdown());
    // The key is built from the file path, and this document has none yet.
    EXPECT_TRUE(session.external_reload_auto_conf_key().isEmpty());
    append(session, "y");
    EXPECT_EQ(session.display_title(), QStringLiteral("derived *"));
    session.set_autosave(true);
    EXPECT_EQ(session.display_title(), QStringLiteral("derived")) << "autosave resolves the change";
    // The star stands for a change that nobody is about to save. Autosave takes it away, and
    // blocked autosave brings it back while the text stays dirty throughout.
    session.set_autosave_blocked(true);
    EXPECT_EQ(session.display_title(), QStringLiteral("derived *"));

    session.set_operation_error_text(QStringLiteral("A"), QStringLiteral("/one"));
    session.set_file_path(QStringLiteral("/two/README.MD"), false);
    // This setter takes no path, so the error is tied to the session's current file, which must be
    // set first. The operation error comes first in both lists: "A" with /one, then "B" with
    // /two/README.MD.
    session.set_observation_error_text(QStringLiteral("B"));
    EXPECT_EQ(session.error_text(), QStringLiteral("A\nB"));
    EXPECT_EQ(session.error_paths(), (QStringList{"/one", "/two/README.MD"}));
    EXPECT_TRUE(session.markdown());
    // The double slash is intended: one ends the prefix and the other starts the absolute path.
    EXPECT_EQ(session.external_reload_auto_conf_key(),
              QStringLiteral("text_document_external_reload_auto//two/README.MD"));
    // Clears the operation error together with its path /one. The observation error is kept apart
    // and its path remains.
    session.set_error_text(QString());
    EXPECT_EQ(session.error_paths(), QStringList{"/two/README.MD"});
    // The suffix has to match as a whole. "mdx" begins with "md" but is not Markdown, while the
    // upper-case "MD" above is accepted.
    session.set_file_path(QStringLiteral("/two/notes.mdx"), false);
    EXPECT_FALSE(session.markdown());
}

TEST_F(Session_test, views_keep_an_active_one_and_confirm_only_the_last_close)
{
    QVX_text_document_session session(QStringLiteral("doc-1"));
    session.initialize_from_text(QStringLiteral("text"), QString());
    QSignalSpy active(&session, &QVX_text_document_session::active_view_id_changed);
    session.add_view(QStringLiteral("v1"));
    session.add_view(QStringLiteral("v2"));
    session.add_view(QStringLiteral("v3"));
    EXPECT_EQ(session.active_view_id(), QStringLiteral("v1"));
    // Only the first view becomes active by being added. The second and third leave the active
    // view alone and send no signal.
    EXPECT_EQ(active.count(), 1);
    session.set_active_view_id(QStringLiteral("v2"));
    // Makes the document dirty, since closing an unchanged one would give no reason to ask.
    append(session, "!");
    EXPECT_FALSE(session.close_requires_confirmation(QStringLiteral("v2"))) << "other views remain";
    EXPECT_TRUE(session.remove_view(QStringLiteral("v2")));
    // The removed view was the active one, so another view that is still open has to take its
    // place.
    EXPECT_EQ(session.active_view_id(), QStringLiteral("v1"));
    EXPECT_FALSE(session.remove_view(QStringLiteral("unknown")));
    EXPECT_TRUE(session.remove_view(QStringLiteral("v3")));
    EXPECT_TRUE(session.close_requires_confirmation(QStringLiteral("v1")));
    // With autosave on, closing the last view loses nothing, so the question is dropped although
    // the text is still dirty.
    session.set_autosave(true);
    EXPECT_FALSE(session.close_requires_confirmation(QStringLiteral("v1")));
    EXPECT_TRUE(session.remove_view(QStringLiteral("v1")));
    EXPECT_TRUE(session.active_view_id().isEmpty());

    // The id was never added. A descriptor is made all the same, filled from the session and
    // marked as not active.
    const auto view = session.make_view_descriptor(QStringLiteral("v9"));
    EXPECT_EQ(view.document_id, QStringLiteral("doc-1"));
    EXPECT_EQ(view.session_object, &session);
    EXPECT_EQ(view.placement_key, QStringLiteral("document_center_tab"));
    EXPECT_FALSE(view.active);
    const QVariantMap map = session.to_map();
    EXPECT_EQ(map.value(QStringLiteral("text")).toString(), QStringLiteral("text!"));
    EXPECT_EQ(map.value(QStringLiteral("view_count")).toLongLong(), 0);
}

TEST_F(Session_test, the_diff_snapshot_shows_draft_and_disk_with_lf_line_ends)
{
    QVX_text_document_session untitled(QStringLiteral("doc-1"));
    // Both line ends change in the snapshot. CRLF becomes LF, and the final CR leaves the text and
    // turns into the final_newline flag, so "a\r\nb\r" gives "a\nb" plus true.
    untitled.initialize_from_text(QStringLiteral("a\r\nb\r"), QString());
    const QVariantMap snapshot = untitled.diff_snapshot();
    const QVariantMap draft = snapshot.value(QStringLiteral("draft")).toMap();
    EXPECT_EQ(draft.value(QStringLiteral("text")).toString(), QStringLiteral("a\nb"));
    EXPECT_TRUE(draft.value(QStringLiteral("final_newline")).toBool());
    EXPECT_EQ(snapshot.value(QStringLiteral("disk")).toMap(),
              (QVariantMap{{"available", false}, {"error", "Document has no file path."}}));

    // The literal is split because a hex escape takes in every hex digit that follows, and the "d"
    // of "disk" would become part of \xBF.
    const QString file = write(QStringLiteral("doc.txt"), "\xEF\xBB\xBF"
                                                          "disk\n");
    auto session = open(file);
    append(*session, "more");
    // Removed after loading, so the snapshot must look at the disk when it is called. The draft
    // still comes from the editor and does not contain the byte order mark.
    QFile::remove(file);
    const QVariantMap missing = session->diff_snapshot();
    EXPECT_EQ(missing.value(QStringLiteral("disk")).toMap().value(QStringLiteral("error_code")).toString(),
              QStringLiteral("missing_file"));
    EXPECT_EQ(missing.value(QStringLiteral("draft")).toMap().value(QStringLiteral("text")).toString(),
              QStringLiteral("disk\nmore"));
}

TEST_F(Session_test, adoption_refusals_report_and_keep_the_text)
{
    auto session = open(write(QStringLiteral("doc.txt"), "kept\n"));
    // The length is passed explicitly because the constructor would otherwise stop at the zero
    // byte, leaving the plain text "a".
    const QString binary = write(QStringLiteral("binary.bin"), QByteArray("a\0b", 3));
    QString code;
    EXPECT_FALSE(session->load_from_path(binary, &code));
    EXPECT_EQ(code, QStringLiteral("binary"));
    EXPECT_EQ(session->error_text(), QStringLiteral("The file appears to be binary."));
    EXPECT_EQ(session->document_bytes(), "kept\n");

    QVX_text_document_session fresh(QStringLiteral("doc-2"));
    const QString missing = path(QStringLiteral("new.txt"));
    // The load reports failure, yet the session takes over the path and the title. That is what
    // lets the later save create the file.
    EXPECT_FALSE(fresh.load_from_path(missing, &code));
    EXPECT_EQ(code, QStringLiteral("missing_file"));
    EXPECT_EQ(fresh.file_path(), missing);
    EXPECT_EQ(fresh.title(), QStringLiteral("new.txt"));
    fresh.set_text(QStringLiteral("first words"));
    EXPECT_TRUE(fresh.save()) << "a missing file may be created at its baseline path";
    EXPECT_EQ(read(missing), "first words");
}

TEST_F(Session_test, a_slot_that_deletes_the_session_ends_the_signal_chain_quietly)
{
    // In each row, arm connects the deleting slot to one signal and act makes the session send it.
    // The signal comes from the middle of an operation, so after sending it the session has to
    // notice that it is gone before it touches its members or sends more.
    const struct {
        const char* name;
        void (*arm)(QVX_text_document_session*, std::function<void()>);
        void (*act)(QVX_text_document_session*);
    } cases[] = {
        {"write lock",
         [](QVX_text_document_session* s, std::function<void()> kill) {
             QObject::connect(s, &QVX_text_document_session::write_pending_changed, kill);
         },
         [](QVX_text_document_session* s) { s->set_write_pending(true); }},
        {"loading text",
         [](QVX_text_document_session* s, std::function<void()> kill) {
             QObject::connect(s, &QVX_text_document_session::text_changed, kill);
         },
         [](QVX_text_document_session* s) {
             s->set_loaded_text(QStringLiteral("new"), true, QStringLiteral("lf"), false, QByteArray("new"),
                                nullptr);
         }},
        {"an edit",
         [](QVX_text_document_session* s, std::function<void()> kill) {
             QObject::connect(s, &QVX_text_document_session::dirty_changed, kill);
         },
         [](QVX_text_document_session* s) { append(*s, "x"); }},
        {"removing the last view",
         [](QVX_text_document_session* s, std::function<void()> kill) {
             QObject::connect(s, &QVX_text_document_session::active_view_id_changed, kill);
         },
         [](QVX_text_document_session* s) { s->remove_view(QStringLiteral("v1")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* session = new QVX_text_document_session(QStringLiteral("doc-1"));
        session->initialize_from_text(QStringLiteral("text"), QString());
        session->add_view(QStringLiteral("v1"));
        QObject watcher;
        int later_signals = 0;
        bool deleted = false;
        // The flag keeps a second signal from deleting the session twice. The counters are
        // connected just before the delete, so signals sent earlier in the operation are not
        // counted, and watcher ends those connections with the loop pass.
        c.arm(session, [&] {
            if (deleted)
                return;
            deleted = true;
            QObject::connect(session, &QVX_text_document_session::read_only_changed, &watcher,
                             [&] { ++later_signals; });
            QObject::connect(session, &QVX_text_document_session::file_state_changed, &watcher,
                             [&] { ++later_signals; });
            QObject::connect(session, &QVX_text_document_session::view_count_changed, &watcher,
                             [&] { ++later_signals; });
            delete session;
        });
        c.act(session);
        // No event loop runs here, so objects waiting for deleteLater are destroyed by this call,
        // while the variables captured by the slots still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(deleted);
        EXPECT_EQ(later_signals, 0);
    }
}

TEST(Text_document_model, rows_follow_inserts_updates_and_removes)
{
    QVX_text_document_model model;
    // Attached while the model is empty, so it follows every change below and aborts the test as
    // soon as the model breaks the item model contract.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QSignalSpy count(&model, &QVX_text_document_model::count_changed);
    const auto view = [](const char* id) {
        QVX_text_document_view_descriptor descriptor;
        descriptor.view_id = QString::fromLatin1(id);
        descriptor.document_id = QStringLiteral("doc");
        return descriptor;
    };
    // Positions out of range are clamped: -5 becomes 0 and 1000 becomes the end. Inserting b at 1
    // then gives a, b, c, which puts c in row 2.
    model.insert_view(-5, view("a"));
    model.insert_view(1000, view("c"));
    model.insert_view(1, view("b"));
    EXPECT_EQ(model.count(), 3);
    EXPECT_EQ(model.row_for_view_id(QStringLiteral("c")), 2);
    EXPECT_EQ(count.count(), 3);

    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // An update may change the id itself. The row stays at 1, and the lookup must know the new id
    // and forget the old one.
    auto renamed = view("b2");
    renamed.dirty = true;
    EXPECT_TRUE(model.update_view(QStringLiteral("b"), renamed));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.row_for_view_id(QStringLiteral("b2")), 1);
    EXPECT_EQ(model.row_for_view_id(QStringLiteral("b")), -1);
    EXPECT_TRUE(model.data(model.index(1), QVX_text_document_model::Dirty_role).toBool());
    EXPECT_FALSE(model.update_view(QStringLiteral("missing"), view("x")));
    EXPECT_EQ(changed.count(), 1);

    EXPECT_TRUE(model.remove_view(QStringLiteral("a")));
    // Removing row 0 moves the later rows up by one, so lookups by id have to return the new
    // numbers.
    EXPECT_EQ(model.row_for_view_id(QStringLiteral("b2")), 0);
    EXPECT_EQ(model.row_for_view_id(QStringLiteral("c")), 1);
    EXPECT_FALSE(model.remove_view(QStringLiteral("a")));

    EXPECT_TRUE(model.get(-1).isEmpty());
    EXPECT_TRUE(model.get(model.count()).isEmpty());
    EXPECT_EQ(model.get(0).value(QStringLiteral("view_id")).toString(), QStringLiteral("b2"));
    EXPECT_EQ(model.get(0).size(), 12);
    // Between Qt::UserRole and Qt::UserRole + 13 there is room for exactly twelve role numbers.
    // The values at both ends are not roles and must give an invalid variant.
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole).isValid());
    EXPECT_FALSE(model.data(model.index(0), Qt::UserRole + 13).isValid());

    const int before = count.count();
    // The model holds two rows before, between and after these calls, so the count never differs.
    // Both resets must send the signal anyway, which is where the 2 comes from.
    model.set_views({view("x"), view("y")});
    model.set_views({view("x"), view("y")});
    EXPECT_EQ(count.count(), before + 2) << "a reset always announces the count";
    EXPECT_EQ(model.roleNames().size(), 12);
}

}
}
