/*
 * Exercises the document recovery store by writing a real workspace into a temporary directory,
 * altering files on disk, and checking what the next read or write reports. A workspace is one
 * JSON envelope, which maps document ids to record file names, plus the record files it names.
 * Most cases start from the two-document fixture and reuse the record names returned by its first
 * commit, because a write is accepted only when the caller's expected names match the manifest on
 * disk. Failures are compared by their complete text, and refused writes are also checked for
 * leaving the manifest bytes unchanged.
 */
#include "logging/qvx_logger.h"
#include "text/workspace_store.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

namespace {

using qvx::text::workspace::Commit_result;
using qvx::text::workspace::Load_result;
using qvx::text::workspace::Record;

// Prefixes the loaded bytes with "loaded " so that they differ from the current bytes. A store
// that swapped or merged the two contents would then fail the comparison after a read.
Record make_record(const QString& id, const QByteArray& text)
{
    // The order follows the fields of the aggregate as the tests read them back: metadata, current
    // bytes, loaded bytes.
    return {QJsonObject{{QStringLiteral("document_id"), id}, {QStringLiteral("has_utf8_bom"), false}}, text,
            QByteArray("loaded ") + text};
}

// Sorts a copy of the ids, so the same set of documents yields an equal manifest in whatever order
// a caller lists them.
QJsonObject manifest_of(const QStringList& ids)
{
    QStringList sorted = ids;
    sorted.sort();
    return {{QStringLiteral("open_document_ids"), QJsonArray::fromStringList(sorted)},
            {QStringLiteral("active_view"), QString()}};
}

// Returns an empty array both for an empty file and for one that cannot be opened, so an
// unchanged-bytes check means something only when the earlier read had content.
QByteArray read_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Replaces the whole content; the file closes when the function returns, so a following read sees
// the new bytes. A failed ASSERT leaves only this helper, which is why callers that must stop wrap
// it in ASSERT_NO_FATAL_FAILURE. The assertion macros also require the void return type.
void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Selects by suffix alone, so files that merely look like records are listed too. The explicit
// sort gives plain QString order, and an expected list must be sorted the same way before it is
// compared.
QStringList record_files(const QString& directory)
{
    QStringList names = QDir(directory).entryList({QStringLiteral("*.qvxtext")}, QDir::Files);
    names.sort();
    return names;
}

// A stored workspace of two documents, "a" and "b".
struct Stored_workspace {
    // Must stay declared before the directory path, whose initializer calls it. Its destructor
    // deletes the temporary tree, so each test starts with its own files.
    QTemporaryDir root;
    QString directory = root.filePath(QStringLiteral("nested/workspace"));
    // Holds the id-to-file-name map of the initial commit. Later writes pass it as the expected
    // state, and the record path helper looks names up in it.
    Commit_result first;

    // A constructor cannot use ASSERT macros, since they return from the function, so the result
    // is only stored and each test checks its ok flag before relying on the files.
    Stored_workspace()
    {
        // No record names are expected yet and no final check is supplied. The byte order mark is
        // a separate literal because the "be" of "beta" would otherwise be read as further hex
        // digits of the last escape.
        first = qvx::text::workspace::write_workspace(
            directory, manifest_of({QStringLiteral("a"), QStringLiteral("b")}),
            {{QStringLiteral("a"), make_record(QStringLiteral("a"), "alpha\n")},
             {QStringLiteral("b"), make_record(QStringLiteral("b"), "\xEF\xBB\xBF"
                                                                    "beta\n")}},
            {}, {});
    }
    QString manifest() const { return QDir(directory).filePath(QStringLiteral("workspace.json")); }
    // An id that the first commit did not store gives an empty name, and the path then denotes the
    // directory instead of a record.
    QString record(const QString& id) const { return QDir(directory).filePath(first.record_names.value(id)); }
};

QByteArray envelope_bytes(const QJsonObject& envelope)
{
    return QJsonDocument(envelope).toJson(QJsonDocument::Compact);
}

TEST(Workspace_store, a_missing_directory_reads_empty_and_the_first_write_creates_it_owner_only)
{
    Stored_workspace stored;
    EXPECT_TRUE(QDir(stored.root.path()).exists(QStringLiteral("nested")));
    // Reading a directory that does not exist counts as success with an empty manifest, so a first
    // start needs no special case in the caller.
    const Load_result before_write =
        qvx::text::workspace::read_workspace(stored.root.filePath(QStringLiteral("none")));
    EXPECT_TRUE(before_write.ok);
    EXPECT_TRUE(before_write.manifest.isEmpty());

    ASSERT_TRUE(stored.first.ok) << stored.first.error.toStdString();
    EXPECT_EQ(stored.first.record_count, 2);
    EXPECT_GT(stored.first.written_bytes, 72);
    // On Unix, Qt reports the current user's rights next to the owner's, so both sets are needed.
    // Comparing for equality, not just testing bits, also proves that group and others have no
    // access.
    const QFileDevice::Permissions read_write =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser;
    // The directory additionally needs the execute bit, without which its owner could not reach
    // the files inside.
    EXPECT_EQ(QFile::permissions(stored.directory),
              read_write | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    EXPECT_EQ(QFile::permissions(stored.manifest()), read_write);
    for (const QString& id : {QStringLiteral("a"), QStringLiteral("b")})
        EXPECT_EQ(QFile::permissions(stored.record(id)), read_write);

    const Load_result loaded = qvx::text::workspace::read_workspace(stored.directory);
    ASSERT_TRUE(loaded.ok) << loaded.error.toStdString();
    EXPECT_EQ(loaded.record_names, stored.first.record_names);
    EXPECT_EQ(loaded.manifest, manifest_of({QStringLiteral("a"), QStringLiteral("b")}));
    // The three mark bytes must come back as part of the content, although the metadata made here
    // says has_utf8_bom is false: the store returns the bytes as given.
    EXPECT_EQ(loaded.records.value(QStringLiteral("b")).current_bytes, QByteArray("\xEF\xBB\xBF"
                                                                                  "beta\n"));
    EXPECT_EQ(loaded.records.value(QStringLiteral("a")).loaded_bytes, QByteArray("loaded alpha\n"));
    EXPECT_EQ(loaded.records.value(QStringLiteral("a")).metadata,
              make_record(QStringLiteral("a"), {}).metadata);
    const QJsonObject envelope = QJsonDocument::fromJson(read_bytes(stored.manifest())).object();
    // QJsonObject returns its keys in sorted order, so this list is exact: an additional key in
    // the envelope would fail the check as well.
    EXPECT_EQ(envelope.keys(), (QStringList{QStringLiteral("manifest"), QStringLiteral("records"),
                                            QStringLiteral("schema_version")}));

    // Commits again with only document "a" and the same content. Its record name stays the same
    // and no record bytes are written, while "b" leaves the manifest and its file is removed.
    const Commit_result again = qvx::text::workspace::write_workspace(
        stored.directory, manifest_of({QStringLiteral("a")}),
        {{QStringLiteral("a"), make_record(QStringLiteral("a"), "alpha\n")}}, stored.first.record_names, {});
    ASSERT_TRUE(again.ok) << again.error.toStdString();
    EXPECT_EQ(again.record_names.value(QStringLiteral("a")),
              stored.first.record_names.value(QStringLiteral("a")));
    EXPECT_EQ(again.record_count, 1);
    EXPECT_EQ(again.written_bytes, 0) << "identical content is verified, not rewritten";
    EXPECT_EQ(record_files(stored.directory),
              QStringList{stored.first.record_names.value(QStringLiteral("a"))})
        << "the record of the dropped document is obsolete";
}

TEST(Workspace_store, damaged_manifests_fail_with_their_texts)
{
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    // Taken from a manifest the store wrote itself, so each case below differs from a valid
    // envelope only by the damage it introduces.
    const QJsonObject good = QJsonDocument::fromJson(read_bytes(stored.manifest())).object();
    const QString name_a = stored.first.record_names.value(QStringLiteral("a"));
    const QString name_b = stored.first.record_names.value(QStringLiteral("b"));
    // Works on a copy of the good envelope and replaces one top-level key; the two lambdas after
    // it build on this one, so damage never carries over from case to case.
    const auto with = [&](const QString& key, const QJsonValue& value) {
        QJsonObject changed = good;
        changed.insert(key, value);
        return envelope_bytes(changed);
    };
    const auto with_records = [&](const QJsonObject& records) {
        return with(QStringLiteral("records"), records);
    };
    // Changes only the id list and leaves the records map with both entries, so the list and the
    // map can be made to disagree.
    const auto with_ids = [&](const QJsonArray& ids) {
        QJsonObject manifest = good.value(QStringLiteral("manifest")).toObject();
        manifest.insert(QStringLiteral("open_document_ids"), ids);
        return with(QStringLiteral("manifest"), manifest);
    };
    const QString unreadable = QStringLiteral("Could not read the document recovery manifest.");
    // Each row pairs damaged bytes with one exact text. A numeric schema other than 1 is
    // unsupported, but the string "1" is unreadable. A valid name has 72 characters, 64 hex digits
    // plus the 8 of ".qvxtext", so dropping the first gives 71 and adding a zero gives 73. In the
    // last row both counts are 2, yet "b" has no entry, so it fails on the name and not on the
    // count.
    const struct {
        const char* what;
        QByteArray bytes;
        QString error;
    } cases[] = {
        {"schema 2", with(QStringLiteral("schema_version"), 2),
         QStringLiteral("The document recovery format is unsupported.")},
        {"schema as a string", with(QStringLiteral("schema_version"), QStringLiteral("1")), unreadable},
        {"not json", "{\"schema_version\":1,", unreadable},
        {"an array root", "[1]", unreadable},
        {"manifest not an object", with(QStringLiteral("manifest"), QJsonArray()), unreadable},
        {"records not an object", with(QStringLiteral("records"), 3), unreadable},
        {"no id list",
         with(QStringLiteral("manifest"), QJsonObject{{QStringLiteral("open_document_ids"), 1}}),
         QStringLiteral("The document recovery manifest has no document list.")},
        {"a repeated id", with_ids({QStringLiteral("a"), QStringLiteral("a")}),
         QStringLiteral("The document recovery manifest has an invalid document list.")},
        {"an empty id", with_ids({QStringLiteral("a"), QString()}),
         QStringLiteral("The document recovery manifest has an invalid document list.")},
        {"a number id", with_ids({QStringLiteral("a"), 7}),
         QStringLiteral("The document recovery manifest has an invalid document list.")},
        {"one record too few", with_ids({QStringLiteral("a")}),
         QStringLiteral("The document recovery manifest has an incomplete record list.")},
        {"71 characters", with_records({{QStringLiteral("a"), name_a.mid(1)}, {QStringLiteral("b"), name_b}}),
         QStringLiteral("The document recovery manifest has an invalid record name.")},
        {"73 characters",
         with_records(
             {{QStringLiteral("a"), QString(QLatin1Char('0') + name_a)}, {QStringLiteral("b"), name_b}}),
         QStringLiteral("The document recovery manifest has an invalid record name.")},
        {"upper-case hex",
         with_records({{QStringLiteral("a"), QString(name_a.left(64).toUpper() + QStringLiteral(".qvxtext"))},
                       {QStringLiteral("b"), name_b}}),
         QStringLiteral("The document recovery manifest has an invalid record name.")},
        {"a name under another id",
         with_records({{QStringLiteral("a"), name_a}, {QStringLiteral("c"), name_b}}),
         QStringLiteral("The document recovery manifest has an invalid record name.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(write_bytes(stored.manifest(), c.bytes));
        const Load_result loaded = qvx::text::workspace::read_workspace(stored.directory);
        EXPECT_FALSE(loaded.ok);
        EXPECT_EQ(loaded.error, c.error);
        const QByteArray before = read_bytes(stored.manifest());
        // The expected names passed here lack "b" and would be refused on their own. Getting the
        // manifest's text instead shows that a damaged manifest is reported before the names are
        // compared.
        const Commit_result blocked = qvx::text::workspace::write_workspace(
            stored.directory, manifest_of({QStringLiteral("a")}), {}, {{QStringLiteral("a"), name_a}}, {});
        EXPECT_FALSE(blocked.ok) << "a damaged manifest blocks every write";
        EXPECT_EQ(blocked.error, c.error);
        EXPECT_EQ(read_bytes(stored.manifest()), before);
    }

    // This envelope also lacks active_view, so that key is not required for a read. The two record
    // files are still on disk, but files the manifest does not name do not affect the result.
    write_bytes(stored.manifest(),
                "{\"schema_version\":1,\"manifest\":{\"open_document_ids\":[]},\"records\":{}}");
    const Load_result empty = qvx::text::workspace::read_workspace(stored.directory);
    EXPECT_TRUE(empty.ok) << "an empty list with no records is a valid workspace";
    EXPECT_TRUE(empty.records.isEmpty());
}

TEST(Workspace_store, unusable_directories_and_manifest_paths_fail_with_their_texts)
{
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    const QString file_path = stored.root.filePath(QStringLiteral("plain"));
    ASSERT_NO_FATAL_FAILURE(write_bytes(file_path, "x"));
    // Points at a workspace that reads correctly, so a failure can only come from the path being a
    // symbolic link.
    const QString directory_link = stored.root.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(stored.directory, directory_link));
    // Covers an empty path, a plain file and a link. The text ends with the path as given, so for
    // the empty path nothing follows the colon and space.
    for (const QString& directory : {QString(), file_path, directory_link}) {
        SCOPED_TRACE(directory.toStdString());
        EXPECT_EQ(qvx::text::workspace::read_workspace(directory).error,
                  QStringLiteral("The document recovery directory is unavailable: %1").arg(directory));
    }

    const QByteArray manifest = read_bytes(stored.manifest());
    const QString elsewhere = stored.root.filePath(QStringLiteral("elsewhere.json"));
    // The link target receives valid manifest bytes, so the rejection below is about the kind of
    // file and not about its content.
    ASSERT_NO_FATAL_FAILURE(write_bytes(elsewhere, manifest));
    ASSERT_TRUE(QFile::remove(stored.manifest()));
    ASSERT_TRUE(QFile::link(elsewhere, stored.manifest()));
    EXPECT_EQ(qvx::text::workspace::read_workspace(stored.directory).error,
              QStringLiteral("The document recovery manifest is not a regular file."));
    // Removes the link itself and not its target, which frees the name for a directory in the next
    // step.
    ASSERT_TRUE(QFile::remove(stored.manifest()));
    ASSERT_TRUE(QDir(stored.directory).mkdir(QStringLiteral("workspace.json")));
    EXPECT_EQ(qvx::text::workspace::read_workspace(stored.directory).error,
              QStringLiteral("The document recovery manifest is not a regular file."));
}

TEST(Workspace_store, damaged_records_fail_with_their_texts)
{
    const QString missing = QStringLiteral("A document recovery record is missing or unavailable: %1");
    const QString damaged =
        QStringLiteral("A document recovery record is damaged or uses an unsupported format.");
    const QString lengths = QStringLiteral("A document recovery record has invalid content lengths.");
    const QString integrity = QStringLiteral("A document recovery record failed its integrity check.");
    // Each change damages one part of a record, and together they show which check answers first.
    // A file longer than its lengths announce has trailing content, while a shorter one has
    // invalid lengths. Setting the top bit of byte 12 makes a length negative, so lengths are
    // stored with the most significant byte first, and a 1 in byte 13 is then already far larger
    // than the file. A short header, a changed magic and another version share one text.
    const struct {
        const char* what;
        std::function<void(QByteArray&)> change;
        QString error;
    } cases[] = {
        {"a byte appended", [](QByteArray& b) { b.append('x'); },
         QStringLiteral("A document recovery record has unexpected trailing content.")},
        {"the last byte flipped", [](QByteArray& b) { b[b.size() - 1] = char(b.back() ^ 1); }, integrity},
        {"a metadata byte flipped to other JSON", [](QByteArray& b) { b.replace("\"a\"", "\"z\""); },
         integrity},
        {"metadata no longer JSON",
         [](QByteArray& b) {
             // Metadata starts at byte 36 with an opening brace and a quote. Overwriting these two
             // bytes keeps the length but breaks the JSON, so the length checks still pass and the
             // metadata error is reached. Since the altered bytes would fail the integrity check
             // too, the metadata must be parsed before that result is reported.
             b[36] = ' ';
             b[37] = '{';
         },
         QStringLiteral("A document recovery record has invalid metadata.")},
        {"the magic changed", [](QByteArray& b) { b[0] = 'q'; }, damaged},
        {"version 2", [](QByteArray& b) { b[11] = 2; }, damaged},
        {"shorter than a header", [](QByteArray& b) { b.truncate(35); }, damaged},
        {"one byte cut off", [](QByteArray& b) { b.chop(1); }, lengths},
        {"a negative length", [](QByteArray& b) { b[12] = char(0x80); }, lengths},
        {"a metadata length beyond the file", [](QByteArray& b) { b[13] = 1; }, lengths},
        {"removed", {}, missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new workspace for each case, because the last step of the loop replaces the damaged
        // record.
        Stored_workspace stored;
        ASSERT_TRUE(stored.first.ok);
        const QString path = stored.record(QStringLiteral("a"));
        // An empty function marks the case in which the file is deleted instead of altered.
        if (c.change) {
            QByteArray bytes = read_bytes(path);
            c.change(bytes);
            ASSERT_NO_FATAL_FAILURE(write_bytes(path, bytes));
        } else {
            ASSERT_TRUE(QFile::remove(path));
        }
        // Only the text for a missing record carries a placeholder, which the store fills with the
        // record's file name, not its full path.
        const QString error = c.error.contains(QLatin1String("%1"))
                                  ? c.error.arg(stored.first.record_names.value(QStringLiteral("a")))
                                  : c.error;
        EXPECT_EQ(qvx::text::workspace::read_workspace(stored.directory).error, error);

        const QByteArray manifest = read_bytes(stored.manifest());
        // Supplies no new records, so both must be carried over from disk. The damaged one stops
        // the commit, and only "a" is listed as unreadable because "b" is intact.
        const Commit_result unchanged = qvx::text::workspace::write_workspace(
            stored.directory, manifest_of({QStringLiteral("a"), QStringLiteral("b")}), {},
            stored.first.record_names, {});
        EXPECT_FALSE(unchanged.ok);
        EXPECT_EQ(unchanged.error, error);
        EXPECT_EQ(unchanged.unreadable_document_ids, QList<QString>{QStringLiteral("a")});
        EXPECT_EQ(read_bytes(stored.manifest()), manifest) << "nothing is written";

        // Supplying "a" afresh removes the need to read its old file. The content equals the first
        // commit's, so the new record takes the name of the damaged file, which must be replaced
        // and not accepted because it exists.
        const Commit_result rewritten = qvx::text::workspace::write_workspace(
            stored.directory, manifest_of({QStringLiteral("a"), QStringLiteral("b")}),
            {{QStringLiteral("a"), make_record(QStringLiteral("a"), "alpha\n")}}, stored.first.record_names,
            {});
        EXPECT_TRUE(rewritten.ok) << "a damaged file under the new record's name is replaced";
        EXPECT_TRUE(qvx::text::workspace::read_workspace(stored.directory).ok);
    }
}

TEST(Workspace_store, a_write_against_other_record_names_writes_nothing)
{
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    const QByteArray manifest = read_bytes(stored.manifest());
    const QStringList files = record_files(stored.directory);
    // A copy without "b" covers a partial mismatch, next to the empty map, which claims that
    // nothing was stored. One absent entry is enough to refuse the commit.
    QHash<QString, QString> other = stored.first.record_names;
    other.remove(QStringLiteral("b"));
    for (const auto& expected : {QHash<QString, QString>{}, other}) {
        const Commit_result result = qvx::text::workspace::write_workspace(
            stored.directory, manifest_of({QStringLiteral("c")}),
            {{QStringLiteral("c"), make_record(QStringLiteral("c"), "gamma")}}, expected, {});
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error,
                  QStringLiteral("The document recovery workspace changed before it could be saved."));
        // Both the manifest and the list of files must be untouched, so the names are compared
        // before the record for "c" is created.
        EXPECT_EQ(read_bytes(stored.manifest()), manifest);
        EXPECT_EQ(record_files(stored.directory), files);
    }
}

TEST(Workspace_store, a_stale_commit_keeps_the_old_manifest_and_the_next_one_removes_only_verified_orphans)
{
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    const QByteArray manifest = read_bytes(stored.manifest());
    const QHash<QString, Record> changed{
        {QStringLiteral("a"), make_record(QStringLiteral("a"), "alpha 2\n")}};
    // The callback is the caller's last word on whether the commit is still wanted. It is asked
    // after the new record is written but before the manifest is replaced: the old manifest
    // survives, while the directory holds the old "a", "b" and the new "a", three files.
    const Commit_result stale = qvx::text::workspace::write_workspace(
        stored.directory, manifest_of({QStringLiteral("a"), QStringLiteral("b")}), changed,
        stored.first.record_names, [] { return false; });
    EXPECT_FALSE(stale.ok);
    EXPECT_EQ(stale.error,
              QStringLiteral("The document changed before its close could be completed. It remains open."));
    EXPECT_EQ(read_bytes(stored.manifest()), manifest);
    EXPECT_EQ(record_files(stored.directory).size(), 3) << "the record written in that attempt stays";
    EXPECT_TRUE(qvx::text::workspace::read_workspace(stored.directory).ok);

    // Has the form of a record name, 64 hex digits and the suffix, but its content is no record.
    // It separates the check on the name from the check on the content.
    const QString lookalike = QString(64, QLatin1Char('f')) + QStringLiteral(".qvxtext");
    ASSERT_NO_FATAL_FAILURE(write_bytes(QDir(stored.directory).filePath(lookalike), "not a record"));
    ASSERT_NO_FATAL_FAILURE(
        write_bytes(QDir(stored.directory).filePath(QStringLiteral("notes.qvxtext")), "other"));
    // The names of the first commit are still the right expectation, since the stale attempt never
    // replaced the manifest. Carrying over "b" alone turns both versions of "a" into orphans.
    const Commit_result next =
        qvx::text::workspace::write_workspace(stored.directory, manifest_of({QStringLiteral("b")}), {},
                                              stored.first.record_names, [] { return true; });
    ASSERT_TRUE(next.ok) << next.error.toStdString();
    QStringList expected{lookalike, stored.first.record_names.value(QStringLiteral("b")),
                         QStringLiteral("notes.qvxtext")};
    expected.sort();
    EXPECT_EQ(record_files(stored.directory), expected)
        << "verified orphans go; files that do not verify or are not named like records stay";
}

TEST(Workspace_store, each_manifest_failure_kind_is_logged_once_until_a_success)
{
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    const QByteArray good = read_bytes(stored.manifest());
    QStringList logged;
    // Serves as the context of the connection. It is declared after the list and so destroyed
    // first, which ends the connection before the list the lambda writes to goes away.
    QObject listening;
    QObject::connect(QVX_logger::instance(), &QVX_logger::entry_recorded, &listening,
                     [&](const Log_entry& entry) { logged << entry.text; });
    // The replacement relies on the manifest being compact JSON without spaces. If the pattern did
    // not match, the bytes would stay valid and the failed-read check below would report it.
    const QByteArray schema_2 = QByteArray(good).replace("\"schema_version\":1", "\"schema_version\":2");
    const QByteArray no_records = QByteArray(good).replace("\"records\":{", "\"records_\":{");
    // The three kinds alternate over two rounds, giving six failed reads but three entries. A
    // memory of only the latest kind would log all six, so the store must remember each kind
    // separately.
    for (const QByteArray& bytes :
         {QByteArray("{"), schema_2, no_records, QByteArray("{"), schema_2, no_records}) {
        ASSERT_NO_FATAL_FAILURE(write_bytes(stored.manifest(), bytes));
        EXPECT_FALSE(qvx::text::workspace::read_workspace(stored.directory).ok);
    }
    // Asserts instead of expecting, because the next lines index the first three entries.
    ASSERT_EQ(logged.size(), 3);
    const QString path = stored.manifest();
    EXPECT_TRUE(logged[0].contains(QStringLiteral("Document recovery manifest could not be parsed. path=") +
                                   path + QStringLiteral(" code=")));
    EXPECT_TRUE(logged[0].contains(QStringLiteral(" object_root=false")));
    EXPECT_TRUE(logged[1].contains(QStringLiteral("Document recovery manifest schema is unavailable. path=") +
                                   path + QStringLiteral(" expected=1 observed=2")));
    EXPECT_TRUE(
        logged[2].contains(QStringLiteral("Document recovery manifest envelope is incomplete. path=") + path +
                           QStringLiteral(" manifest_object=true records_object=false")));

    ASSERT_NO_FATAL_FAILURE(write_bytes(stored.manifest(), good));
    EXPECT_TRUE(qvx::text::workspace::read_workspace(stored.directory).ok);
    // The same schema failure was silent in the second round above. After a successful read it is
    // logged once more, which makes the fourth entry.
    ASSERT_NO_FATAL_FAILURE(write_bytes(stored.manifest(), schema_2));
    EXPECT_FALSE(qvx::text::workspace::read_workspace(stored.directory).ok);
    EXPECT_EQ(logged.size(), 4) << "a successful read resets the memory";
}

// Random damage to a stored workspace always yields one of the store's own failure texts or a clean read.
TEST(Workspace_store, random_damage_is_answered_with_a_known_text)
{
    // Texts about unavailable directories or irregular files are left out, because the edits below
    // change only the content of regular files. The text for a missing record stops before the
    // file name.
    const QStringList known{
        QStringLiteral("Could not read the document recovery manifest."),
        QStringLiteral("The document recovery format is unsupported."),
        QStringLiteral("The document recovery manifest has no document list."),
        QStringLiteral("The document recovery manifest has an invalid document list."),
        QStringLiteral("The document recovery manifest has an incomplete record list."),
        QStringLiteral("The document recovery manifest has an invalid record name."),
        QStringLiteral("A document recovery record is missing or unavailable: "),
        QStringLiteral("A document recovery record is damaged or uses an unsupported format."),
        QStringLiteral("A document recovery record has invalid content lengths."),
        QStringLiteral("A document recovery record has unexpected trailing content."),
        QStringLiteral("A document recovery record has invalid metadata."),
        QStringLiteral("A document recovery record failed its integrity check."),
    };
    Stored_workspace stored;
    ASSERT_TRUE(stored.first.ok);
    const QString paths[] = {stored.manifest(), stored.record(QStringLiteral("a")),
                             stored.record(QStringLiteral("b"))};
    // Kept in memory so that each round starts from intact files and can restore its target
    // afterwards.
    QByteArray originals[3];
    for (int i = 0; i < 3; ++i)
        originals[i] = read_bytes(paths[i]);
    // The standard defines the output of this generator exactly, so a constant seed repeats the
    // same damage in every run, and a reported round number can be reproduced.
    std::mt19937 random(20261216);
    for (int round = 0; round < 400; ++round) {
        const int target = int(random() % 3);
        QByteArray bytes = originals[target];
        const int edits = 1 + int(random() % 4);
        // An earlier edit may have emptied the array. Stopping then is required, since the
        // position below is taken modulo the size and would divide by zero.
        for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
            const qsizetype at = qsizetype(random() % quint32(bytes.size()));
            switch (random() % 4) {
            case 0:
                bytes[at] = char(random());
                break;
            case 1:
                // Removes one to eight bytes; QByteArray cuts the count off at the end of the
                // array.
                bytes.remove(at, 1 + qsizetype(random() % 8));
                break;
            case 2:
                bytes.insert(at, char(random()));
                break;
            default:
                bytes.truncate(at);
                break;
            }
        }
        ASSERT_NO_FATAL_FAILURE(write_bytes(paths[target], bytes));
        const Load_result loaded = qvx::text::workspace::read_workspace(stored.directory);
        // A successful read is accepted, as an edit can write back the same value or leave an
        // equivalent file. Only a failure with an unlisted text is an error.
        if (!loaded.ok) {
            // Compares the beginning only, because the text for a missing record continues with a
            // file name.
            const bool is_known = std::any_of(known.cbegin(), known.cend(), [&](const QString& text) {
                return loaded.error.startsWith(text);
            });
            EXPECT_TRUE(is_known) << round << ": " << loaded.error.toStdString();
        }
        // Without this the damage would pile up, and later rounds would keep meeting the same
        // early failure instead of reaching other checks.
        ASSERT_NO_FATAL_FAILURE(write_bytes(paths[target], originals[target]));
    }
}

}
