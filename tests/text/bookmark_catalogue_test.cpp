/*
 * Bookmarks travel between two places here: a session holds them while its file is open, and the
 * manager's closed catalogue holds them, keyed by an identity string, while it is not. The tests
 * push lines back and forth by opening, closing, saving and restoring, then compare what
 * capture_bookmarks() and the paged closed listing report. The whole catalogue can also arrive as
 * one JSON value, a capability, either handed straight to the manager or stored as "bookmarks" in
 * a workspace manifest. A faulty capability must make the catalogue unavailable as a whole,
 * without costing the user any document. Workspace tests wait for the checkpoint signal before
 * they read the directory, because the write finishes after the request returns.
 */
#include "tests/text/manager_fixture.h"
#include "text/workspace_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>

#include <random>

namespace text_test {
namespace {

using Entry = QVX_text_document_manager::Bookmark_entry;

// Spells out the identity of a plain file by hand, so that the manager's own answer can be checked
// against something it did not compute. The path goes in unchanged, and the file need not exist.
QString file_key(const QString& path)
{
    return QStringLiteral("file:") + path;
}

QByteArray numbered_lines(int count)
{
    QByteArray text;
    for (int line = 1; line <= count; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    return text;
}

// Takes the list by value and sorts that copy, which leaves the caller's order alone.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

// The closed catalogue as (identity, line) rows, read through the paged listing.
QList<std::pair<QString, int>> closed_rows(const QVX_text_document_manager& manager)
{
    QList<std::pair<QString, int>> rows;
    QString after_identity;
    int after_line = 0;
    do {
        // 1024 is the largest page size the listing accepts; 1025 is refused as stale in the
        // paging test below. The closing 0 stands for no particular closed revision, so the call
        // works whatever revision the catalogue has reached.
        const QVariantMap page = manager.closed_bookmarks({}, after_identity, after_line, 1024, 0);
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value. A refused page carries no next_identity, so the loop still ends after
        // recording the failure.
        EXPECT_TRUE(page.value(QStringLiteral("ok")).toBool());
        for (const QVariant& row : page.value(QStringLiteral("rows")).toList())
            rows.append({row.toMap().value(QStringLiteral("identity")).toString(),
                         row.toMap().value(QStringLiteral("line")).toInt()});
        after_identity = page.value(QStringLiteral("next_identity")).toString();
        after_line = page.value(QStringLiteral("next_line")).toInt();
    } while (!after_identity.isEmpty());
    return rows;
}

// Fixture whose manager has bookmarks and save admission switched on. Tests that build further
// managers must enable bookmarks on those themselves.
class Bookmark_catalogue_test : public Manager_fixture {
protected:
    void SetUp() override
    {
        Manager_fixture::SetUp();
        manager->set_bookmarks_enabled(true);
        // Adoption depends on this switch: the first test turns it off and shows that a reopened
        // file then leaves its bookmarks in the catalogue.
        manager->set_text_save_admission(true);
    }

    // Asks the manager for the identity by path, which also works for a file that is closed at the
    // moment.
    QString file_identity(const QString& file) const { return manager->bookmark_identity_for_path(file); }
};

// Follows one pair of bookmarks through every change of owner: session to catalogue, catalogue
// back to session, and one file's identity to another's.
TEST_F(Bookmark_catalogue_test, bookmarks_follow_a_file_through_close_reopen_adoption_and_save_as)
{
    const QString file = write(QStringLiteral("notes.txt"), numbered_lines(12));
    QVX_text_document_session* session = open_document(file);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->bookmark_identity(), file_key(file));
    // Two unsaved lines go in at the top, so editor line n is now line n - 2 of the file on disk.
    // Without this difference the test could not tell editor lines from disk lines after the
    // close.
    insert_at_start(*session, "new 1\nnew 2\n");
    ASSERT_TRUE(session->set_bookmark(5, true).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(session->set_bookmark(9, true).value(QStringLiteral("ok")).toBool());

    // A dirty close keeps the lines as they fall on the file on disk.
    ASSERT_TRUE(manager->close_text_document(session->document_id()));
    const QList<std::pair<QString, int>> on_disk{{file_identity(file), 3}, {file_identity(file), 7}};
    EXPECT_EQ(closed_rows(*manager), on_disk);

    // Without save admission the reopened file leaves them in the catalogue until admission returns.
    manager->set_text_save_admission(false);
    session = open_document(file);
    ASSERT_NE(session, nullptr);
    EXPECT_FALSE(session->bookmarks_adopted());
    // Granting admission is itself the trigger: the session that is already open adopts within
    // this call, with no reopening and no wait.
    manager->set_text_save_admission(true);
    EXPECT_TRUE(session->bookmarks_adopted());
    EXPECT_EQ(session->capture_bookmarks(), (QList<int>{3, 7}));
    // Adoption moves the rows instead of copying them, so a bookmark is not listed as closed while
    // its session owns it.
    EXPECT_TRUE(closed_rows(*manager).isEmpty());

    // Save As moves the bookmarks to the new file's identity.
    const QString renamed = path(QStringLiteral("renamed.txt"));
    ASSERT_TRUE(save(first_view(*session), renamed).value(QStringLiteral("saved")).toBool());
    EXPECT_EQ(session->bookmark_identity(), file_identity(renamed));
    // Closing hands the rows back to the catalogue, where the check below can see that nothing
    // remains under the old identity.
    ASSERT_TRUE(manager->close_text_document(session->document_id()));
    EXPECT_EQ(closed_rows(*manager),
              (QList<std::pair<QString, int>>{{file_identity(renamed), 3}, {file_identity(renamed), 7}}));
}

// Two closed entries name the same path under different identities. Opening the file must settle
// on one of them and drop the other.
TEST_F(Bookmark_catalogue_test, a_resolver_identity_wins_and_the_first_of_two_entries_for_a_file_is_adopted)
{
    const QString file = write(QStringLiteral("shared.txt"), numbered_lines(10));
    const QJsonObject capability{
        {QStringLiteral("version"), 1},
        {QStringLiteral("revision"), QStringLiteral("40")},
        {QStringLiteral("open"), QJsonObject{}},
        {QStringLiteral("closed"),
         QJsonObject{
             {QStringLiteral("repo:b"), QJsonObject{{QStringLiteral("path"), file},
                                                    {QStringLiteral("lines"), QJsonArray{4}},
                                                    {QStringLiteral("identity"), QStringLiteral("repo:b")},
                                                    {QStringLiteral("revision"), QStringLiteral("7")}}},
             {QStringLiteral("repo:a"), QJsonObject{{QStringLiteral("path"), file},
                                                    {QStringLiteral("lines"), QJsonArray{2, 6}},
                                                    {QStringLiteral("identity"), QStringLiteral("repo:a")},
                                                    {QStringLiteral("revision"), QStringLiteral("9")}}}}}};
    // An empty answer means that the capability was accepted.
    EXPECT_TRUE(manager->restore_bookmark_capability(capability).isEmpty());
    EXPECT_EQ(manager->closed_bookmark_revision(), 40u) << "no closed revision: both come from the revision";
    // One line from repo:b and two from repo:a: until the file is opened, both entries are listed
    // side by side.
    EXPECT_EQ(closed_rows(*manager).size(), 3);

    QVX_text_document_session* session = open_document(file);
    ASSERT_NE(session, nullptr);
    // The session takes the stored identity instead of the "file:" form it would otherwise get
    // from its path.
    EXPECT_EQ(session->bookmark_identity(), QStringLiteral("repo:a"));
    EXPECT_EQ(session->capture_bookmarks(), (QList<int>{2, 6}));
    // The adopted entry had revision 9, and the session has to move past it, so that its
    // annotations cannot be mistaken for the stored state.
    EXPECT_GT(session->annotation_revision(), 9u);
    EXPECT_TRUE(closed_rows(*manager).isEmpty()) << "the other entry for the same file is gone";
}

// The listing is read with a cursor, the last identity and line seen, plus an optional closed
// revision that ties a later page to the state the first page was read from.
TEST_F(Bookmark_catalogue_test, the_closed_listing_pages_and_refuses_stale_arguments)
{
    const QString file = write(QStringLiteral("closed.txt"), numbered_lines(5));
    for (const int line : {1, 3, 5})
        ASSERT_TRUE(manager->set_closed_bookmark(file, {}, line, true, std::nullopt).value("ok").toBool());
    const QString identity = file_identity(file);
    // Taken after the last change, so that it names the state both pages below are read from.
    const quint64 revision = manager->closed_bookmark_revision();

    const QVariantMap first = manager->closed_bookmarks({}, {}, 0, 2, 0);
    ASSERT_EQ(first.value(QStringLiteral("rows")).toList().size(), 2);
    EXPECT_EQ(first.value(QStringLiteral("next_identity")).toString(), identity);
    EXPECT_EQ(first.value(QStringLiteral("next_line")).toInt(), 3);
    const QVariantMap second = manager->closed_bookmarks({}, identity, 3, 2, revision);
    const QVariantList rows = second.value(QStringLiteral("rows")).toList();
    ASSERT_EQ(rows.size(), 1) << "the listing goes on at the first line after the last one seen";
    EXPECT_EQ(rows.value(0).toMap().value(QStringLiteral("line")).toInt(), 5);
    EXPECT_TRUE(second.value(QStringLiteral("next_identity")).toString().isEmpty());

    // One refused call: a label for the failure message, followed by the arguments that vary
    // between the calls.
    struct Stale {
        const char* name;
        QString after_identity;
        int after_line;
        int limit;
        quint64 closed_revision;
    };
    // The first three cases pass revision 0, which the first page above was served with, so it is
    // the limit or the lone line that gets them refused. The last case has a sound cursor and
    // limit and differs by its outdated revision. The answer is compared as a whole map, so a
    // refusal may not carry any rows.
    for (const Stale& stale : {Stale{"limit 0", {}, 0, 0, 0}, Stale{"limit 1025", {}, 0, 1025, 0},
                               Stale{"a line without an identity", {}, 3, 2, 0},
                               Stale{"an older revision", identity, 1, 2, revision - 1}})
        EXPECT_EQ(manager->closed_bookmarks({}, stale.after_identity, stale.after_line, stale.limit,
                                            stale.closed_revision),
                  (QVariantMap{{QStringLiteral("ok"), false},
                               {QStringLiteral("error_code"), QStringLiteral("stale")}}))
            << stale.name;

    EXPECT_EQ(manager->set_closed_bookmark(file, {}, 3, true, std::nullopt).value("changed").toBool(), false);
    // Clearing is stricter than setting: with the same empty second argument and no last argument,
    // setting is accepted but clearing is refused as invalid.
    EXPECT_EQ(manager->set_closed_bookmark(file, {}, 3, false, std::nullopt).value("error_code").toString(),
              QStringLiteral("invalid_arguments"));
    // Once the file is open, the closed catalogue must not accept changes for it; otherwise
    // session and catalogue could disagree about the same file.
    open_document(file);
    EXPECT_EQ(manager->set_closed_bookmark(file, {}, 2, true, std::nullopt).value("error_code").toString(),
              QStringLiteral("stale"))
        << "an open file's bookmarks belong to its session";
}

// One valid capability with a closed entry, as a checkpoint writes it.
QJsonObject valid_capability(const QString& closed_path)
{
    // The three revisions differ on purpose of checking: 12 for the whole, 5 for the closed part,
    // 4 for the entry, so reading back 5 proves which one was used. They are strings, which can
    // carry the full range of a quint64.
    return {{QStringLiteral("version"), 1},
            {QStringLiteral("revision"), QStringLiteral("12")},
            {QStringLiteral("closed_revision"), QStringLiteral("5")},
            {QStringLiteral("open"), QJsonObject{}},
            {QStringLiteral("closed"),
             QJsonObject{
                 {file_key(closed_path), QJsonObject{{QStringLiteral("path"), closed_path},
                                                     {QStringLiteral("lines"), QJsonArray{2, 4}},
                                                     {QStringLiteral("identity"), file_key(closed_path)},
                                                     {QStringLiteral("revision"), QStringLiteral("4")}}}}}};
}

// Replaces one field of the first closed entry and returns the changed capability. The capability
// must hold at least one closed entry, because begin() is read without a check. The entry stays
// under its old key even when its path or identity is what changes.
QJsonObject with_closed_value(QJsonObject capability, const QString& key, const QJsonValue& value)
{
    // toObject() returns a copy, so the changed entry has to be put back into the entries and
    // those back into the capability. Leaving out either insert would lose the change.
    QJsonObject entries = capability.value(QStringLiteral("closed")).toObject();
    QJsonObject entry = entries.begin().value().toObject();
    entry.insert(key, value);
    entries.insert(entries.begin().key(), entry);
    capability.insert(QStringLiteral("closed"), entries);
    return capability;
}

// The counterpart for a top-level field. It works on its own copy, so one valid capability can
// serve as the base of many faulty ones.
QJsonObject with_value(QJsonObject capability, const QString& key, const QJsonValue& value)
{
    capability.insert(key, value);
    return capability;
}

// A real workspace is written once, then its manifest is rewritten for each case with a different
// bookmarks value and restored by a new manager. Just the first case is valid. For the others the
// document must return, the catalogue must report itself unavailable, and the next checkpoint must
// keep the value it could not use.
TEST_F(Bookmark_catalogue_test,
       a_faulty_capability_leaves_the_catalogue_unavailable_and_the_documents_restored)
{
    const QString workspace = path(QStringLiteral("workspace"));
    const QString closed_path = path(QStringLiteral("closed.txt"));
    {
        // The inner scope ends this manager before the directory is read, rewritten and restored
        // by others.
        QVX_text_document_manager first;
        first.set_default_recovery_directory(drafts());
        ASSERT_TRUE(first.restore_workspace(workspace));
        first.open_text_document_from_text(QStringLiteral("kept\n"));
        // The spy is connected before the request, so the signal cannot slip by unseen.
        QSignalSpy ready(&first, &QVX_text_document_manager::text_workspace_checkpoint_ready);
        first.request_text_workspace_checkpoint();
        ASSERT_TRUE(ready.wait(30000));
    }
    const auto stored = qvx::text::workspace::read_workspace(workspace);
    ASSERT_TRUE(stored.ok);
    // The workspace holds a single document, so the first record key is that document's id, which
    // each restored manager must report again.
    const QString document = stored.records.keys().value(0);
    const QJsonObject valid = valid_capability(closed_path);
    // Both entries are well formed taken alone. The fault is that the open document and the closed
    // entry claim the same identity, which would give one file two owners.
    QJsonObject open_twice = valid;
    open_twice.insert(
        QStringLiteral("open"),
        QJsonObject{{document, QJsonObject{{QStringLiteral("path"), closed_path},
                                           {QStringLiteral("lines"), QJsonArray{1}},
                                           {QStringLiteral("identity"), file_key(closed_path)},
                                           {QStringLiteral("revision"), QStringLiteral("4")}}}});
    // Each case differs from the valid one in a single respect. 2147483648 is one more than the
    // largest 32-bit int, so converting it without a range check could not give the stored line.
    // The closed file is not created on disk, and the valid case is still accepted.
    const std::pair<const char*, QJsonValue> cases[] = {
        {"a valid capability", valid},
        {"line 0", with_closed_value(valid, QStringLiteral("lines"), QJsonArray{0})},
        {"a repeated line", with_closed_value(valid, QStringLiteral("lines"), QJsonArray{3, 3})},
        {"a fractional line", with_closed_value(valid, QStringLiteral("lines"), QJsonArray{2.5})},
        {"a line beyond int", with_closed_value(valid, QStringLiteral("lines"), QJsonArray{2147483648.0})},
        {"a relative path", with_closed_value(valid, QStringLiteral("path"), QStringLiteral("closed.txt"))},
        {"revision 0", with_closed_value(valid, QStringLiteral("revision"), QStringLiteral("0"))},
        {"version as a string", with_value(valid, QStringLiteral("version"), QStringLiteral("1"))},
        {"a repeated identity", open_twice},
    };
    for (const auto& [name, capability] : cases) {
        SCOPED_TRACE(name);
        QJsonObject manifest = stored.manifest;
        manifest.insert(QStringLiteral("bookmarks"), capability);
        // Read anew in each round, because a faulty round ends with a checkpoint that writes to
        // this same directory. The record names from the first read may no longer be current.
        const auto current = qvx::text::workspace::read_workspace(workspace);
        ASSERT_TRUE(
            qvx::text::workspace::write_workspace(workspace, manifest, {}, current.record_names, {}).ok);

        QVX_text_document_manager restored;
        restored.set_default_recovery_directory(drafts());
        restored.set_bookmarks_enabled(true);
        ASSERT_TRUE(restored.restore_workspace(workspace)) << restored.workspace_error_text().toStdString();
        EXPECT_EQ(restored.open_text_document_ids(), QStringList{document})
            << "documents come back regardless";
        // The expected outcome comes from comparing values, not from the position in the table, so
        // cases can be reordered.
        const bool valid_case = capability == QJsonValue(valid);
        EXPECT_EQ(restored.bookmark_workspace_available(), valid_case);
        if (valid_case) {
            EXPECT_EQ(closed_rows(restored), (QList<std::pair<QString, int>>{{file_key(closed_path), 2},
                                                                             {file_key(closed_path), 4}}));
            // 5 is the closed revision. Had the manager fallen back to the overall revision, as it
            // does when the closed one is absent, this would be 12.
            EXPECT_EQ(restored.closed_bookmark_revision(), 5u);
            continue;
        }
        EXPECT_EQ(restored.closed_bookmarks({}, {}, 0, 10, 0).value(QStringLiteral("error_code")).toString(),
                  QStringLiteral("unavailable"));
        // Changes something unrelated to bookmarks first, so the checkpoint has new state to store
        // while the bookmarks value has to survive untouched.
        restored.set_text_view_state(restored.active_view_id(), {{QStringLiteral("moved"), true}});
        QSignalSpy ready(&restored, &QVX_text_document_manager::text_workspace_checkpoint_ready);
        restored.request_text_workspace_checkpoint();
        ASSERT_TRUE(ready.wait(30000));
        // The signal alone does not prove a successful write; the map in its second argument says
        // whether the checkpoint was made.
        ASSERT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());
        EXPECT_EQ(qvx::text::workspace::read_workspace(workspace).manifest.value(QStringLiteral("bookmarks")),
                  capability)
            << "the stored value is written back unchanged";
    }
}

// Mutated capabilities come back whole or make the catalogue unavailable; nothing in between.
TEST_F(Bookmark_catalogue_test, mutated_capabilities_are_applied_whole_or_not_at_all)
{
    const QString closed_a = path(QStringLiteral("a.txt"));
    const QString closed_b = path(QStringLiteral("b.txt"));
    // Together with the entry added below, the base has 2 + 3 = 5 closed rows.
    QJsonObject base = valid_capability(closed_a);
    QJsonObject closed = base.value(QStringLiteral("closed")).toObject();
    closed.insert(file_key(closed_b), QJsonObject{{QStringLiteral("path"), closed_b},
                                                  {QStringLiteral("lines"), QJsonArray{1, 7, 9}},
                                                  {QStringLiteral("identity"), file_key(closed_b)},
                                                  {QStringLiteral("revision"), QStringLiteral("2")}});
    base.insert(QStringLiteral("closed"), closed);
    // Inserting an Undefined value into a QJsonObject removes the key, so the mutations can drop
    // fields as well as replace them. The rest mixes wrong types, numbers at or below zero, a
    // fraction, unsorted lines and the largest quint64 as a string.
    const QJsonValue replacements[] = {QJsonValue(),
                                       QJsonValue(QJsonValue::Undefined),
                                       QJsonValue(0),
                                       QJsonValue(-3),
                                       QJsonValue(1.5),
                                       QJsonValue(QStringLiteral("0")),
                                       QJsonValue(QStringLiteral("18446744073709551615")),
                                       QJsonValue(QStringLiteral("x")),
                                       QJsonValue(QJsonArray{5, 4}),
                                       QJsonValue(QJsonObject{}),
                                       QJsonValue(true),
                                       QJsonValue(QStringLiteral(""))};
    // The seed is fixed and mt19937 is specified exactly, so a failing round number leads to the
    // same mutation on the next run.
    std::mt19937 random(1931);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        QJsonObject capability = base;
        const int mutations = 1 + int(random() % 3);
        for (int m = 0; m < mutations; ++m) {
            const QJsonValue replacement = replacements[random() % std::size(replacements)];
            // Read again for each mutation, since an earlier one may have removed a key. Of the
            // five top-level keys at most two are gone before the third mutation, so the modulo
            // below has no zero divisor.
            const QStringList top = capability.keys();
            const QString key = top.value(int(random() % top.size()));
            // An object is replaced as a whole about half of the time and otherwise entered. A
            // plain value has nothing inside, so it is replaced either way.
            if (random() % 2 == 0 || !capability.value(key).isObject()) {
                capability.insert(key, replacement);
                continue;
            }
            QJsonObject part = capability.value(key).toObject();
            // The "open" object is empty in the base, and a modulo by its size would divide by
            // zero. Such a turn changes nothing.
            if (part.isEmpty())
                continue;
            const QString member = part.keys().value(int(random() % part.size()));
            QJsonObject entry = part.value(member).toObject();
            const QStringList fields = entry.keys();
            if (!fields.isEmpty())
                entry.insert(fields.value(int(random() % fields.size())), replacement);
            // The entry and the part are copies, so both are written back, from the inside out.
            part.insert(member, entry);
            capability.insert(key, part);
        }
        QVX_text_document_manager fresh;
        fresh.set_bookmarks_enabled(true);
        // The answer is not looked at here; bookmark_workspace_available() decides which of the
        // two permitted outcomes has to hold.
        fresh.restore_bookmark_capability(capability);
        if (!fresh.bookmark_workspace_available()) {
            EXPECT_EQ(fresh.closed_bookmarks({}, {}, 0, 10, 0).value(QStringLiteral("error_code")).toString(),
                      QStringLiteral("unavailable"));
            continue;
        }
        // Counted from the mutated value rather than from the base, because a mutation may leave a
        // smaller but valid capability. Unchanged entries give 5 rows, and an accepted empty
        // "closed" object gives 0. Any other count would mean that part of the value was dropped.
        int expected_rows = 0;
        for (const QJsonValue& entry : capability.value(QStringLiteral("closed")).toObject())
            expected_rows += int(entry.toObject().value(QStringLiteral("lines")).toArray().size());
        EXPECT_EQ(closed_rows(fresh).size(), expected_rows)
            << QJsonDocument(capability).toJson().toStdString();
    }
}

// Everything a checkpoint stores comes back in a manager that never saw it, as after a crash.
TEST_F(Bookmark_catalogue_test, a_checkpointed_workspace_comes_back_whole_in_a_fresh_manager)
{
    // The workspace collects different kinds of state: a file with a byte order mark, a bookmark,
    // an unsaved edit and two views, an untitled draft, a large read-only file, and a file closed
    // with a bookmark.
    const QString stored = path(QStringLiteral("workspace"));
    ASSERT_TRUE(manager->restore_workspace(stored));
    const QString marked = write(QStringLiteral("marked.txt"), "\xEF\xBB\xBF" + numbered_lines(6));
    const QString large = write(QStringLiteral("large.txt"), numbered_lines(30));
    const QString closed = write(QStringLiteral("closed.txt"), numbered_lines(5));
    QVX_text_document_session* bom = open_document(marked);
    ASSERT_NE(bom, nullptr);
    ASSERT_TRUE(bom->set_bookmark(2, true).value(QStringLiteral("ok")).toBool());
    // Leaves the document unsaved, so its restored bytes cannot simply have come from the file,
    // which lacks this line.
    append(*bom, "seven\n");
    const QString second_view = manager->open_text_view(bom->document_id());
    const QString untitled_view = manager->open_text_document_from_text(QStringLiteral("draft\n"));
    append(*manager->session_for_view_id(untitled_view), "more");
    ASSERT_NE(open_document(large, {{QStringLiteral("preferred_mode"), QStringLiteral("large_read_only")}}),
              nullptr);
    QVX_text_document_session* gone = open_document(closed);
    ASSERT_TRUE(gone->set_bookmark(3, true).value(QStringLiteral("ok")).toBool());
    // The id is copied while the session exists, since the pointer must not be used once the close
    // has gone through.
    const QString gone_id = gone->document_id();
    // The close is not finished when the call returns, so it answers false, and the test waits
    // until the session has disappeared.
    EXPECT_FALSE(manager->close_text_document(gone_id));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->session_for_document_id(gone_id); }, 30000));
    // Activates a view that was not the last one opened, so a restore that merely picks the newest
    // view would be noticed.
    manager->set_active_view(second_view);
    QSignalSpy ready(manager.get(), &QVX_text_document_manager::text_workspace_checkpoint_ready);
    manager->request_text_workspace_checkpoint();
    ASSERT_TRUE(ready.wait(30000));
    ASSERT_TRUE(ready.value(0).value(1).toMap().value(QStringLiteral("checkpointed")).toBool());

    // The files as a crashed process leaves them, without its lock.
    const QString copy = path(QStringLiteral("copy"));
    ASSERT_TRUE(QDir().mkpath(copy));
    for (const QString& name : QDir(stored).entryList(QDir::Files))
        if (name != QLatin1String("workspace.lock")) {
            ASSERT_TRUE(QFile::copy(QDir(stored).filePath(name), QDir(copy).filePath(name)));
        }
    // The first manager stays alive beside this one, so every restored session can be compared
    // with the live session it was stored from.
    QVX_text_document_manager fresh;
    fresh.set_default_recovery_directory(drafts());
    fresh.set_bookmarks_enabled(true);
    ASSERT_TRUE(fresh.bind_document_observation(observation_service(), {}));
    ASSERT_TRUE(fresh.restore_workspace(copy)) << fresh.workspace_error_text().toStdString();

    // Ids come in hash order, which two managers holding the same ids need not share.
    const QStringList open_ids = sorted(manager->open_text_document_ids());
    EXPECT_EQ(sorted(fresh.open_text_document_ids()), open_ids);
    for (const QString& id : open_ids) {
        SCOPED_TRACE(id.toStdString());
        const QVX_text_document_session* before = manager->session_for_document_id(id);
        QVX_text_document_session* after = fresh.session_for_document_id(id);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->view_ids(), before->view_ids());
        EXPECT_EQ(after->mode(), before->mode());
        // A large document's content is loaded from its file after the restore, hence the wait.
        // The others are compared at once by their encoded bytes, which include the byte order
        // mark.
        if (after->mode() == QStringLiteral("large_read_only"))
            EXPECT_TRUE(
                sorvane::test::wait_until([&] { return after->document_bytes() == read(large); }, 30000))
                << "read again from its file";
        else
            EXPECT_EQ(after->encoded_document_bytes(), before->encoded_document_bytes());
    }
    EXPECT_EQ(fresh.active_view_id(), second_view);
    EXPECT_EQ(fresh.session_for_document_id(bom->document_id())->capture_bookmarks(), QList<int>{2});
    EXPECT_EQ(closed_rows(fresh), (QList<std::pair<QString, int>>{{file_identity(closed), 3}}));
    // Each manager opens one more untitled document, and both must hand out the same view id. A
    // counter that restarted could give an id that a restored view already has.
    EXPECT_EQ(fresh.open_text_document_from_text(QString()), manager->open_text_document_from_text(QString()))
        << "the counters went on from where they were";
}

}
}
