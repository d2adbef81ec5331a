/*
 * Checks how git's NUL-separated status output and a repository reader's JSON answer both become
 * one Status_snapshot. The parser tests build records byte by byte, hand them to
 * parse_status_porcelain_v2 and look at the entries; a refusal must leave no entries behind,
 * whatever was parsed before it. The model tests reduce an entry's flags and two state letters to
 * one status, and the loading tests cover the git command line and the mapping of reader answers.
 * Nothing here starts git.
 */
#include "git/git_path_text.h"
#include "git/porcelain_v2_parser.h"
#include "git/repository_status_loader.h"

#include <QJsonArray>

#include <gtest/gtest.h>

namespace {

using namespace sorvane;
using namespace sorvane::vcs;

// Each id repeats its own letter, so a parser that swaps the id columns fails the comparisons.
const QByteArray oid_a(40, 'a');
const QByteArray oid_b(40, 'b');
const QByteArray oid_c(40, 'c');

// Builds a changed-entry record of nine fields without its closing NUL, which callers append. xy
// and path go in unchecked, so the refusal tests can pass ".MM" or an empty path. The third mode
// differs from the other two, which shows that worktree_mode is read from that column.
QByteArray ordinary(const QByteArray& xy, const QByteArray& path)
{
    return "1 " + xy + " N... 100644 100644 100755 " + oid_a + " " + oid_b + " " + path;
}

// A refusal is a settled answer, not a cancelled one, and carries no entries. The wording follows
// from the code: malformed output has one fixed message, and any other code passed here is
// expected to give the entry-limit message.
void expect_refused(const Status_snapshot& snapshot, const char* code)
{
    EXPECT_FALSE(snapshot.ok);
    EXPECT_TRUE(snapshot.entries.isEmpty());
    EXPECT_TRUE(snapshot.settled);
    EXPECT_FALSE(snapshot.cancelled);
    EXPECT_EQ(snapshot.error_code, QString::fromLatin1(code));
    if (snapshot.error_code == u"git_status_malformed")
        EXPECT_EQ(snapshot.error, QStringLiteral("Git returned malformed working-tree status output."));
    else
        EXPECT_EQ(snapshot.error, QStringLiteral("Git working-tree status exceeded the entry limit."));
}

TEST(Porcelain_v2_parser, reads_every_record_kind_with_spaces_kept_in_paths)
{
    QByteArray output;
    output += ordinary(".M", "dir/a b.txt") + '\0';
    // A rename takes two NUL-terminated pieces, the new path first and the original after it. The
    // eight pieces of this output therefore give seven entries.
    output += "2 R. N... 100644 100644 100644 " + oid_a + " " + oid_b + " R100 new name.txt" + '\0' +
              "old.txt" + '\0';
    // An unmerged record has four modes and three ids. The checks below take head_mode and
    // index_mode from the first two modes and worktree_mode from the fourth; the third, 100600,
    // appears nowhere else, so a shifted column is noticed.
    output +=
        "u UU N... 100644 100755 100600 100644 " + oid_a + " " + oid_b + " " + oid_c + " both.txt" + '\0';
    // The literal is wrapped first because a plain literal plus '\0' is pointer arithmetic by
    // zero, which would silently leave out the terminator.
    output += QByteArray("? new file.txt") + '\0';
    output += QByteArray("! build/") + '\0';
    // An ordinary record whose letters are DD must still come out as conflicted, so the conflict
    // flag depends on the letters as well as on the record kind.
    output += ordinary("DD", "gone.txt") + '\0';
    output += ordinary(".M", "caf\xe9.txt") + '\0';

    const Status_snapshot snapshot = parse_status_porcelain_v2(output, true);
    // Stops here on failure, since the checks below index into entries.
    ASSERT_TRUE(snapshot.ok) << snapshot.error.toStdString();
    ASSERT_EQ(snapshot.entries.size(), 7);

    const Status_entry& modified = snapshot.entries[0];
    EXPECT_EQ(modified.path, QStringLiteral("dir/a b.txt"));
    EXPECT_EQ(modified.index_state, QLatin1Char('.'));
    EXPECT_EQ(modified.worktree_state, QLatin1Char('M'));
    EXPECT_EQ(modified.submodule, QStringLiteral("N..."));
    EXPECT_EQ(modified.worktree_mode, QStringLiteral("100755"));
    EXPECT_EQ(modified.head_oid, QString::fromLatin1(oid_a));
    EXPECT_EQ(modified.index_oid, QString::fromLatin1(oid_b));
    EXPECT_EQ(collapsed_status(modified), Status::modified);

    const Status_entry& renamed = snapshot.entries[1];
    EXPECT_EQ(renamed.path, QStringLiteral("new name.txt"));
    EXPECT_EQ(renamed.original_path, QStringLiteral("old.txt"));
    EXPECT_EQ(collapsed_status(renamed), Status::renamed);

    const Status_entry& unmerged = snapshot.entries[2];
    EXPECT_TRUE(unmerged.conflicted);
    EXPECT_EQ(unmerged.head_mode, QStringLiteral("100644"));
    EXPECT_EQ(unmerged.index_mode, QStringLiteral("100755"));
    EXPECT_EQ(unmerged.worktree_mode, QStringLiteral("100644"));
    EXPECT_EQ(unmerged.head_oid, QString::fromLatin1(oid_a));
    EXPECT_EQ(unmerged.index_oid, QString::fromLatin1(oid_b));
    EXPECT_EQ(unmerged.path, QStringLiteral("both.txt"));

    EXPECT_TRUE(snapshot.entries[3].untracked);
    EXPECT_EQ(snapshot.entries[3].path, QStringLiteral("new file.txt"));
    // Untracked records have no state letters; the entry holds a blank, not the '.' that marks an
    // unchanged side.
    EXPECT_EQ(snapshot.entries[3].index_state, QLatin1Char(' '));
    EXPECT_TRUE(snapshot.entries[4].ignored);
    EXPECT_EQ(snapshot.entries[4].path, QStringLiteral("build/"));
    EXPECT_TRUE(snapshot.entries[5].conflicted);
    // A name that is not UTF-8 keeps git's bytes.
    EXPECT_EQ(git_path_bytes(snapshot.entries[6].path), QByteArray("caf\xe9.txt"));
}

TEST(Porcelain_v2_parser, empty_outputs_are_a_clean_tree)
{
    // Three lone NULs are three empty records, which are skipped and not refused.
    for (const QByteArray& output : {QByteArray(), QByteArray(3, '\0')}) {
        const Status_snapshot snapshot = parse_status_porcelain_v2(output, true);
        EXPECT_TRUE(snapshot.ok);
        EXPECT_TRUE(snapshot.entries.isEmpty());
    }
}

TEST(Porcelain_v2_parser, hostile_and_truncated_records_refuse_the_whole_output)
{
    // Placed before each bad record, so that the empty entry list also proves that an entry
    // already parsed is dropped.
    const QByteArray good = ordinary(".M", "fine.txt") + '\0';
    const QByteArray rename_head = "2 R. N... 100644 100644 100644 " + oid_a + " " + oid_b + " R100 new.txt";
    // Each item breaks one rule: "?x" and "!_path" lack the space after the mark, "1" has no
    // further fields, and the unmerged record ends before its path. A branch header is refused
    // too; the command line tested below does not ask for one.
    const QList<QByteArray> hostile = {
        "1 .M N... 100644 100644 100644 " + oid_a + " " + oid_b, // eight fields
        ordinary(".MM", "three-letter.txt"),
        ordinary(".M", ""),
        "# branch.oid " + oid_a,
        QByteArray("?x"),
        QByteArray("?"),
        QByteArray("!_path"),
        rename_head,                       // original path cut off
        rename_head + '\0' + QByteArray(), // original path empty
        "u UU N... 100644 100644 100644 100644 " + oid_a + " " + oid_b + " " + oid_c,
        QByteArray("Z something"),
        QByteArray("1"),
    };
    for (const QByteArray& record : hostile) {
        // Names the record in the failure message, as all of them share one check.
        SCOPED_TRACE(record.toStdString());
        expect_refused(parse_status_porcelain_v2(good + record, false), "git_status_malformed");
    }
}

TEST(Porcelain_v2_parser, entry_limit_refuses_only_when_enforced)
{
    QByteArray output;
    for (int n = 0; n < status_entry_limit; ++n)
        output += "? f" + QByteArray::number(n) + '\0';
    // Exactly the limit is still accepted; the next record is the first one too many.
    EXPECT_EQ(parse_status_porcelain_v2(output, true).entries.size(), status_entry_limit);

    output += QByteArray("? one-more") + '\0';
    expect_refused(parse_status_porcelain_v2(output, true), "git_status_too_many_entries");
    EXPECT_EQ(parse_status_porcelain_v2(output, false).entries.size(), status_entry_limit + 1);

    // Past the limit an empty path reports the limit, not the malformation.
    QByteArray at_limit = output.left(output.size() - QByteArray("? one-more").size() - 1);
    // The cut above removed the extra record and its NUL, 10 + 1 bytes, so exactly
    // status_entry_limit good entries stand before this one.
    at_limit += ordinary(".M", "") + '\0';
    expect_refused(parse_status_porcelain_v2(at_limit, true), "git_status_too_many_entries");
}

TEST(Status_model, collapsing_puts_flags_before_letters_and_names_every_status)
{
    Status_entry entry;
    entry.ignored = true;
    entry.index_state = QLatin1Char('R');
    EXPECT_EQ(collapsed_status(entry), Status::ignored);
    // Starts afresh, because the ignored flag would otherwise win over the letters below.
    entry = Status_entry{};
    entry.index_state = QLatin1Char('D');
    entry.worktree_state = QLatin1Char('A');
    // An A on either side is looked for before a D, so index D with worktree A counts as added.
    EXPECT_EQ(collapsed_status(entry), Status::added);
    entry.worktree_state = QLatin1Char('.');
    EXPECT_EQ(collapsed_status(entry), Status::deleted);
    entry.index_state = QLatin1Char('C');
    // A copy has no status of its own here and counts as modified.
    EXPECT_EQ(collapsed_status(entry), Status::modified);

    EXPECT_EQ(status_to_string(Status::contains_changes), QStringLiteral("contains-changes"));
    EXPECT_EQ(status_to_string(Status::ignored), QStringLiteral("ignored"));
    EXPECT_EQ(status_to_string(static_cast<Status>(0)), QStringLiteral("unknown"));
    EXPECT_EQ(status_to_string(static_cast<Status>(10)), QStringLiteral("unknown"));
}

TEST(Status_loading, command_line_keeps_the_scope_literal_and_after_the_separator)
{
    // The -c setting stands before the subcommand, where git takes its global options.
    const QStringList base{QStringLiteral("-c"), QStringLiteral("status.renames=true"),
                           QStringLiteral("status"), QStringLiteral("--porcelain=v2"), QStringLiteral("-z")};
    const QStringList whole =
        base + QStringList{QStringLiteral("--untracked-files=all"), QStringLiteral("--")};
    // The scope is passed on unnormalized: "top" anchors it at the repository root and "literal"
    // turns off wildcards. After "--" the leading dash cannot be read as an option.
    const QStringList scoped =
        base + QStringList{QStringLiteral("--untracked-files=all"), QStringLiteral("--ignored=matching"),
                           QStringLiteral("--"), QStringLiteral(":(top,literal)-rf dir/../x")};
    // The scope "sub" is left out of this pathspec, so git can pair a rename whose other side lies
    // outside it.
    const QStringList renames = base + QStringList{QStringLiteral("--untracked-files=no"),
                                                   QStringLiteral("--"), QStringLiteral(":(top,literal)")};
    EXPECT_EQ(status_command_arguments(QString(), false, false, true), whole);
    EXPECT_EQ(status_command_arguments(QStringLiteral("-rf dir/../x"), false, true, true), scoped);
    EXPECT_EQ(status_command_arguments(QStringLiteral("sub"), true, false, false), renames);
}

QJsonObject reader_entry(const QString& path, const QString& x, const QString& y, bool untracked)
{
    return QJsonObject{{QStringLiteral("path"), path},
                       {QStringLiteral("index_state"), x},
                       {QStringLiteral("worktree_state"), y},
                       {QStringLiteral("untracked"), untracked}};
}

// Takes any JSON value, not just an array, so a wrongly typed list can be tested. With ok set, a
// refusal can come only from the entries.
Repository_read_result read_with_entries(const QJsonValue& entries)
{
    Repository_read_result result;
    result.ok = true;
    result.values.insert(QStringLiteral("entries"), entries);
    return result;
}

TEST(Status_loading, reader_answers_map_strictly)
{
    const Status_snapshot untracked = status_snapshot_from_repository_read(
        read_with_entries(QJsonArray{reader_entry("n.txt", "", "", true)}));
    ASSERT_TRUE(untracked.ok);
    // Empty letters of an untracked entry become blanks, matching what the parser gives.
    EXPECT_EQ(untracked.entries[0].index_state, QLatin1Char(' '));
    EXPECT_EQ(untracked.entries[0].worktree_state, QLatin1Char(' '));

    // In order: no array, an element that is no object, two letters in one state, an empty state
    // on a tracked entry, and an empty path.
    const QList<QJsonValue> malformed = {
        QJsonObject{},
        QJsonArray{QStringLiteral("a string")},
        QJsonArray{reader_entry("m.txt", "MM", ".", false)},
        QJsonArray{reader_entry("m.txt", "", "M", false)},
        QJsonArray{reader_entry("", ".", "M", false)},
    };
    for (const QJsonValue& entries : malformed) {
        const Status_snapshot snapshot = status_snapshot_from_repository_read(read_with_entries(entries));
        EXPECT_FALSE(snapshot.ok);
        EXPECT_EQ(snapshot.error_code, QStringLiteral("git_status_malformed"));
    }

    // A failed read keeps its own code and its cancelled and settled flags, rather than being
    // reported as malformed status.
    Repository_read_result refused;
    refused.cancelled = true;
    refused.settled = false;
    refused.error = QStringLiteral("Repository reading was cancelled.");
    refused.error_code = QStringLiteral("repository_read_cancelled");
    const Status_snapshot failed = status_snapshot_from_repository_read(refused);
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.cancelled);
    EXPECT_FALSE(failed.settled);
    EXPECT_EQ(failed.error_code, refused.error_code);
}

TEST(Status_loading, reader_answers_have_no_entry_limit)
{
    QJsonArray entries;
    for (int n = 0; n < 150000; ++n)
        entries.append(reader_entry(QStringLiteral("f%1").arg(n), "", "", true));
    const Status_snapshot snapshot = status_snapshot_from_repository_read(read_with_entries(entries));
    EXPECT_TRUE(snapshot.ok);
    EXPECT_EQ(snapshot.entries.size(), 150000);
}

}
