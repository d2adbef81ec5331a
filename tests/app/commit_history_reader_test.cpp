#include "app/commit_history_reader.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

using sorvane::git_log::Commit_history_reader;

QString oid_for(int n, int digits = 40)
{
    return QStringLiteral("%1").arg(n, digits, 16, QLatin1Char('0'));
}

// One record as "git log" prints it with the commit-list format; git opens every record but the first
// with a line feed.
QByteArray record(int n, const QByteArray& subject, const QByteArray& date = "2024-03-05T10:20:30+01:00",
                  const QString& oid = QString())
{
    const QByteArray id = (oid.isEmpty() ? oid_for(n) : oid).toLatin1();
    QByteArray out = n == 0 ? QByteArray() : QByteArray("\n");
    const QList<QByteArray> fields = {id,
                                      oid_for(n + 1000).toLatin1(),
                                      "Ann Author",
                                      "ann@example.org",
                                      date,
                                      subject,
                                      "HEAD -> main",
                                      "body line\n"};
    for (const QByteArray& field : fields) {
        out += field;
        out += '\0';
    }
    return out;
}

QByteArray history(int count, const std::function<QByteArray(int)>& subject)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += record(i, subject(i));
    return out;
}

struct Reading {
    bool consumed = true;
    bool complete = false;
    QVariantList rows;
    int searched = 0;
    bool truncated = false;
    QVariantMap failure;
};

Reading read_in_chunks(const QByteArray& output, const QList<qsizetype>& chunk_sizes, QStringList terms = {},
                       QString focus = {}, bool unlimited = false)
{
    Commit_history_reader reader(terms, focus, unlimited);
    Reading reading;
    qsizetype position = 0;
    qsizetype next = 0;
    while (position < output.size() && reading.consumed) {
        const qsizetype size =
            chunk_sizes.isEmpty() ? output.size() : chunk_sizes.at(next++ % chunk_sizes.size());
        reading.consumed = reader.consume(output.mid(position, size));
        position += size;
    }
    reading.complete = reader.stream_complete();
    reading.rows = reader.rows();
    reading.searched = reader.searched();
    reading.truncated = reader.truncated();
    reading.failure = reader.failure();
    return reading;
}

TEST(Commit_history_reader, any_chunking_gives_the_same_rows)
{
    const QByteArray output =
        history(40, [](int i) -> QByteArray { return "subject " + QByteArray::number(i); });
    const Reading whole = read_in_chunks(output, {});
    ASSERT_TRUE(whole.consumed);
    EXPECT_TRUE(whole.complete);
    EXPECT_EQ(whole.rows.size(), 40);
    EXPECT_EQ(whole.searched, 40);

    QRandomGenerator random(20240305);
    QList<qsizetype> random_sizes;
    for (int i = 0; i < 200; ++i)
        random_sizes.append(random.bounded(1, 97));
    // A chunk that ends exactly after a record's last NUL, and chunks holding several records.
    const qsizetype first_record = record(0, "subject 0").size();
    const struct {
        const char* name;
        QList<qsizetype> sizes;
    } chunkings[] = {
        {"byte by byte", {1}},
        {"random sizes", random_sizes},
        {"record borders", {first_record, output.size()}},
        {"several records at once", {first_record * 3 + 5}},
    };
    for (const auto& chunking : chunkings) {
        SCOPED_TRACE(chunking.name);
        const Reading reading = read_in_chunks(output, chunking.sizes);
        EXPECT_TRUE(reading.consumed);
        EXPECT_TRUE(reading.complete);
        EXPECT_EQ(reading.rows, whole.rows);
        EXPECT_EQ(reading.searched, whole.searched);
    }
}

TEST(Commit_history_reader, a_row_holds_the_trimmed_fields_of_its_record)
{
    const Reading reading = read_in_chunks(record(0, " Subject ") + record(1, "Second"), {});
    ASSERT_EQ(reading.rows.size(), 2);
    const QVariantMap row = reading.rows.at(1).toMap();
    EXPECT_EQ(row.value("oid"), oid_for(1));
    EXPECT_EQ(row.value("short_oid"), oid_for(1).left(12));
    EXPECT_EQ(row.value("parents"), oid_for(1001));
    EXPECT_EQ(row.value("author"), "Ann Author");
    EXPECT_EQ(row.value("email"), "ann@example.org");
    EXPECT_EQ(row.value("date"), "2024-03-05T10:20:30+01:00");
    EXPECT_EQ(row.value("committed_at_ms").toLongLong(), 1709630430000);
    EXPECT_EQ(row.value("refs"), "HEAD -> main");
    EXPECT_EQ(row.value("body"), "body line");
    EXPECT_EQ(reading.rows.at(0).toMap().value("subject"), "Subject");
    // The display date's month is English whatever the system language.
    EXPECT_TRUE(row.value("date_display").toString().contains("-Mar-24 "))
        << row.value("date_display").toString().toStdString();
}

TEST(Commit_history_reader, dates_before_1970_are_history_too)
{
    const Reading reading = read_in_chunks(record(0, "old", "1965-07-01T12:00:00+00:00"), {});
    ASSERT_TRUE(reading.consumed) << reading.failure.value("error").toString().toStdString();
    ASSERT_EQ(reading.rows.size(), 1);
    EXPECT_EQ(reading.rows.at(0).toMap().value("committed_at_ms").toLongLong(), -142084800000);
}

TEST(Commit_history_reader, malformed_output_stops_the_run_with_its_reason)
{
    const QString invalid = "Git log returned an invalid commit identifier or date.";
    const QByteArray huge(Commit_history_reader::k_byte_limit + 1, 'x');
    const struct {
        const char* name;
        QByteArray output;
        QString error;
        QString code;
    } cases[] = {
        {"upper-case id", record(0, "s", "2024-01-01T00:00:00Z", oid_for(10).toUpper().replace("0", "A")),
         invalid, "git_log_malformed"},
        {"short id", record(0, "s", "2024-01-01T00:00:00Z", "abc123"), invalid, "git_log_malformed"},
        {"option in place of an id", record(0, "s", "2024-01-01T00:00:00Z", "--output=/tmp/pwn"), invalid,
         "git_log_malformed"},
        {"unreadable date", record(0, "s", "yesterday"), invalid, "git_log_malformed"},
        {"a record past 24 MiB", record(0, huge), "Git log commit exceeded the byte limit.",
         "git_log_too_large"},
        {"unfinished record past 24 MiB", huge, "Git log commit exceeded the byte limit.",
         "git_log_too_large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reading reading = read_in_chunks(c.output, {});
        EXPECT_FALSE(reading.consumed);
        EXPECT_EQ(reading.failure, QVariantMap({{"ok", false}, {"error", c.error}, {"error_code", c.code}}));
    }

    // Many kept records together are capped as well.
    const QByteArray large(9 * 1024 * 1024, 'b');
    const Reading kept =
        read_in_chunks(record(0, large) + record(1, large) + record(2, large), {}, {}, {}, true);
    EXPECT_FALSE(kept.consumed);
    EXPECT_EQ(kept.failure.value("error"), "Git log matching commits exceeded the byte limit.");
    EXPECT_EQ(kept.failure.value("error_code"), "git_log_too_large");
}

TEST(Commit_history_reader, only_output_that_ends_on_a_record_border_is_complete)
{
    const QByteArray whole = record(0, "a") + record(1, "b");
    const struct {
        const char* name;
        QByteArray output;
        bool complete;
    } cases[] = {
        {"no output", QByteArray(), true},
        {"whole records", whole, true},
        {"trailing line feed", whole + "\n", true},
        {"fewer than eight NULs after the last record", whole + record(2, "c").left(30), false},
        {"bytes after the last record", whole + "\nxyz", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_in_chunks(c.output, {7}).complete, c.complete);
    }
}

TEST(Commit_history_reader, at_most_500_rows_are_kept)
{
    const auto subject = [](int i) -> QByteArray { return "subject " + QByteArray::number(i); };
    const Reading exactly = read_in_chunks(history(500, subject), {4096});
    EXPECT_EQ(exactly.rows.size(), 500);
    EXPECT_FALSE(exactly.truncated);

    // The unfiltered log asks git for 501 commits: the last one only tells that there are more.
    const Reading one_more = read_in_chunks(history(501, subject), {4096});
    EXPECT_EQ(one_more.rows.size(), 500);
    EXPECT_TRUE(one_more.truncated);
    EXPECT_EQ(one_more.searched, 501);
    EXPECT_EQ(one_more.rows.last().toMap().value("oid"), oid_for(499));

    const Reading unlimited = read_in_chunks(history(501, subject), {4096}, {}, {}, true);
    EXPECT_EQ(unlimited.rows.size(), 501);
    EXPECT_FALSE(unlimited.truncated);
}

TEST(Commit_history_reader, a_text_filter_keeps_commits_holding_every_term)
{
    // 700 of 900 subjects hold "Fix", spelled in mixed case.
    const QByteArray output = history(900, [](int i) -> QByteArray {
        return i % 9 < 7 ? QByteArray("FiX parser " + QByteArray::number(i)) : QByteArray("tidy");
    });
    const Reading reading = read_in_chunks(output, {65536}, {"fix", "parser"});
    EXPECT_EQ(reading.rows.size(), 500);
    EXPECT_TRUE(reading.truncated);
    EXPECT_EQ(reading.searched, 900);
    for (const QVariant& row : reading.rows)
        EXPECT_TRUE(row.toMap().value("subject").toString().startsWith("FiX parser"));

    // Fields are joined with a space, so a term never spans two of them.
    const Reading across = read_in_chunks(record(0, "tail"), {}, {"tailbody"});
    EXPECT_TRUE(across.rows.isEmpty());
    EXPECT_EQ(read_in_chunks(record(0, "tail"), {}, {"ann@example.org"}).rows.size(), 1);
}

// Each field the list shows is searched on its own, the displayed date among them; the refs and the parents
// are not. A row the filter keeps is the row of the unfiltered list.
TEST(Commit_history_reader, a_term_is_searched_in_each_shown_field)
{
    const QByteArray one = record(7, "Subject Here");
    const QVariantMap row = read_in_chunks(one, {}).rows.value(0).toMap();
    struct Term_case {
        const char* term;
        bool kept;
    };
    const Term_case cases[] = {
        {"00000007", true},      {"subject", true}, {"body", true}, {"author", true}, {"example.org", true},
        {"2024-03-05t10", true}, {"-mar-24", true}, {"3ef", false}, {"main", false},  {"herebody", false},
    };
    for (const Term_case& c : cases) {
        const Reading reading = read_in_chunks(one, {}, {QString::fromLatin1(c.term)});
        ASSERT_EQ(reading.rows.size(), c.kept ? 1 : 0) << c.term;
        if (c.kept) {
            EXPECT_EQ(reading.rows.first().toMap(), row) << c.term;
        }
        EXPECT_EQ(reading.searched, 1);
    }
    EXPECT_EQ(read_in_chunks(one, {}, {"subject", "-mar-24", "ann"}).rows.size(), 1);
    EXPECT_TRUE(read_in_chunks(one, {}, {"subject", "-apr-24"}).rows.isEmpty());
}

// A term lies in the displayed date wherever it fits there, and a term kept or dropped is kept or dropped as
// the fields joined with spaces (the displayed date last) hold it or not, month letters and digits included.
TEST(Commit_history_reader, a_term_is_found_in_the_displayed_date_as_in_the_joined_fields)
{
    const QByteArray one = record(7, "Tidy", "2019-12-31T23:58:09-04:00");
    const QVariantMap row = read_in_chunks(one, {}).rows.value(0).toMap();
    const QString display = row.value("date_display").toString().toCaseFolded();
    ASSERT_EQ(display.size(), 18) << display.toStdString();
    QStringList joined_fields;
    for (const char* key : {"oid", "short_oid", "subject", "body", "author", "email", "date", "date_display"})
        joined_fields.append(row.value(QLatin1String(key)).toString());
    const QString joined = joined_fields.join(QLatin1Char(' ')).toCaseFolded();

    QStringList terms;
    for (qsizetype start = 0; start < display.size(); ++start)
        for (qsizetype length = 1; start + length <= display.size(); ++length) {
            const QString part = display.mid(start, length);
            if (part.contains(QLatin1Char(' ')))
                continue;
            terms.append(part);
            // Near misses: one character replaced by a digit, a month letter, another letter or a separator.
            for (qsizetype at = 0; at < part.size(); ++at)
                for (const QChar other : QStringLiteral("09jzx-:")) {
                    QString changed = part;
                    changed[at] = other;
                    terms.append(changed);
                }
        }
    terms.append({"12345", "dec2019", "ec-1", "a-", ":0a", "-19 2", "1-dec-19x"});
    int kept = 0;
    for (const QString& term : terms) {
        const bool held = joined.contains(term);
        const Reading reading = read_in_chunks(one, {}, {term});
        ASSERT_EQ(reading.rows.size(), held ? 1 : 0) << term.toStdString();
        if (held) {
            EXPECT_EQ(reading.rows.first().toMap(), row) << term.toStdString();
            ++kept;
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, terms.size());
}

TEST(Commit_history_reader, a_focus_keeps_only_its_commit)
{
    const QByteArray output = history(30, [](int) -> QByteArray { return QByteArray("s"); });
    const Reading reading = read_in_chunks(output, {100}, {}, oid_for(17));
    ASSERT_EQ(reading.rows.size(), 1);
    EXPECT_EQ(reading.rows.at(0).toMap().value("oid"), oid_for(17));
    EXPECT_EQ(reading.searched, 30);

    // SHA-256 repositories print 64-digit ids.
    const QString long_id = oid_for(5, 64);
    const Reading sha256 = read_in_chunks(record(0, "s", "2024-01-01T00:00:00Z", long_id), {}, {}, long_id);
    ASSERT_EQ(sha256.rows.size(), 1);
    EXPECT_EQ(sha256.rows.at(0).toMap().value("short_oid"), long_id.left(12));
}

}
