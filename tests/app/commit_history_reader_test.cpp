/*
 * Feeds made-up "git log" output to Commit_history_reader and checks rows, counters, flags and
 * failures. The record helpers build eight NUL-ended fields per commit, and read_in_chunks passes
 * the bytes to a new reader piece by piece, stops at the first refusal and collects the results in
 * a Reading. Several tests work out the expected result with Qt's own decoding, folding or date
 * parsing and hold the reader to it. Many inputs are read both whole and in small chunks, because
 * the borders between chunks must not show in the result.
 */
#include "app/commit_history_reader.h"
#include "app/commit_ids.h"

#include <QByteArray>
#include <QDateTime>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using sorvane::git_log::Commit_history_reader;

QString oid_for(int n, int digits = 40)
{
    // The number is written in hexadecimal and padded with zeros: 17 gives 38 zeros followed by
    // 11.
    return QStringLiteral("%1").arg(n, digits, 16, QLatin1Char('0'));
}

// A record of the given fields; git opens every record but the first with a line feed.
QByteArray record_of(const QList<QByteArray>& fields, bool first = true)
{
    QByteArray out = first ? QByteArray() : QByteArray("\n");
    for (const QByteArray& field : fields) {
        out += field;
        // The last field is closed by a NUL as well, so a record is complete at its eighth NUL
        // without waiting for the next one.
        out += '\0';
    }
    return out;
}

// One record as "git log" prints it with the commit-list format.
QByteArray record(int n, const QByteArray& subject, const QByteArray& date = "2024-03-05T10:20:30+01:00",
                  const QString& oid = QString())
{
    const QByteArray id = (oid.isEmpty() ? oid_for(n) : oid).toLatin1();
    // The parent is the commit numbered n + 1000, which keeps it apart from the record's own id.
    // Only number 0 counts as first, so a record with another number opens with a line feed even
    // when it stands alone.
    return record_of({id, oid_for(n + 1000).toLatin1(), "Ann Author", "ann@example.org", date, subject,
                      "HEAD -> main", "body line\n"},
                     n == 0);
}

QByteArray history(int count, const std::function<QByteArray(int)>& subject)
{
    QByteArray out;
    // Counting from 0 gives the stream git's shape: no line feed before the first record and one
    // before each later one.
    for (int i = 0; i < count; ++i)
        out += record(i, subject(i));
    return out;
}

// The reader's state after the last chunk it was given. consumed turns false once a chunk is
// refused, and the other members then show what the reader held at that point.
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
    // The sizes are used in turn and start over when they run out; no sizes means one chunk with
    // everything. Each size must be above zero, or the position would never move. Empty output
    // makes no call to consume, so consumed keeps its initial true.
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

    // The fixed seed gives the same sizes in each run, so a failure can be repeated. They range
    // from 1 to 96, as the upper bound is left out.
    QRandomGenerator random(20240305);
    QList<qsizetype> random_sizes;
    for (int i = 0; i < 200; ++i)
        random_sizes.append(random.bounded(1, 97));
    // A chunk that ends exactly after a record's last NUL, and chunks holding several records.
    const qsizetype first_record = record(0, "subject 0").size();
    // The second size under "record borders" is larger than what is left, so that chunk is simply
    // the rest. In the last case the chunk ends inside a record: the second and third records are
    // one byte longer than the first for their line feed, so 3 of the 5 extra bytes reach into the
    // fourth, its line feed and two digits of its id.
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
    // The second record is the one to look at, since its id follows a line feed that must not end
    // up in the oid.
    const QVariantMap row = reading.rows.at(1).toMap();
    EXPECT_EQ(row.value("oid"), oid_for(1));
    EXPECT_EQ(row.value("short_oid"), oid_for(1).left(12));
    EXPECT_EQ(row.value("parents"), oid_for(1001));
    EXPECT_EQ(row.value("author"), "Ann Author");
    EXPECT_EQ(row.value("email"), "ann@example.org");
    EXPECT_EQ(row.value("date"), "2024-03-05T10:20:30+01:00");
    // 10:20:30 at +01:00 is 09:20:30 UTC, so the offset has to be taken off before the
    // milliseconds are counted.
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
    // Noon on 1 July 1965 is 1644.5 days before the epoch, 142084800 seconds. A negative time is a
    // valid value and must not be read as a failed conversion.
    EXPECT_EQ(reading.rows.at(0).toMap().value("committed_at_ms").toLongLong(), -142084800000);
}

TEST(Commit_history_reader, malformed_output_stops_the_run_with_its_reason)
{
    const QString invalid = "Git log returned an invalid commit identifier or date.";
    // Used twice below: as a subject inside a finished record, and alone without any NUL. The
    // second shows that the limit holds while a record is still open, so a stream without borders
    // cannot grow the buffer without end.
    const QByteArray huge(Commit_history_reader::k_byte_limit + 1, 'x');
    // The upper-case id comes out as forty letters A, so its length is right and only the case can
    // be the reason for the refusal.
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
        // The whole map is compared, so a failure may carry no keys beyond these three.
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
    // A line feed at the end may be the opening of a next record, so it leaves the output
    // complete, while any bytes after it do not. The cut record is a line feed and 29 digits of an
    // id, without a single NUL.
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
        // Seven bytes do not line up with the records, so the answer has to come from what is left
        // over and not from where a chunk ended.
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
    // The row beyond the limit is the one left out; the first 500 stay in their order.
    EXPECT_EQ(one_more.rows.last().toMap().value("oid"), oid_for(499));

    // Without the limit there is nothing held back, so truncated has to stay false as well.
    const Reading unlimited = read_in_chunks(history(501, subject), {4096}, {}, {}, true);
    EXPECT_EQ(unlimited.rows.size(), 501);
    EXPECT_FALSE(unlimited.truncated);
}

TEST(Commit_history_reader, a_text_filter_keeps_commits_holding_every_term)
{
    // 700 of 900 subjects hold "Fix", spelled in mixed case.
    const QByteArray output = history(900, [](int i) -> QByteArray {
        // Seven of every nine numbers pass, and 900 numbers make 100 such groups.
        return i % 9 < 7 ? QByteArray("FiX parser " + QByteArray::number(i)) : QByteArray("tidy");
    });
    const Reading reading = read_in_chunks(output, {65536}, {"fix", "parser"});
    EXPECT_EQ(reading.rows.size(), 500);
    EXPECT_TRUE(reading.truncated);
    // Reading goes on after row 500, so searched covers the whole stream and not just the part up
    // to the limit.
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
    // value(0) yields an empty map if no row came back, where at(0) would abort the test program.
    const QVariantMap row = read_in_chunks(one, {}).rows.value(0).toMap();
    struct Term_case {
        const char* term;
        bool kept;
    };
    // "3ef" is 1007 in hexadecimal, the end of the parent's id, and "main" stands only in the
    // refs, so neither may match. "herebody" would match only if subject and body were joined
    // without a space.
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
        // A commit counts as searched whether or not the filter keeps it.
        EXPECT_EQ(reading.searched, 1);
    }
    // The three terms lie in three different fields; one term that is found nowhere is enough to
    // drop the commit, as the next line shows.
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
    // The loops below walk over every position of this text, so its length is pinned first;
    // another length would mean that the display format has changed.
    ASSERT_EQ(display.size(), 18) << display.toStdString();
    QStringList joined_fields;
    // The refs and parents are left out, as the filter does not search them. The row comes from a
    // reading without a filter, so this text does not depend on the matching under test.
    for (const char* key : {"oid", "short_oid", "subject", "body", "author", "email", "date", "date_display"})
        joined_fields.append(row.value(QLatin1String(key)).toString());
    const QString joined = joined_fields.join(QLatin1Char(' ')).toCaseFolded();

    QStringList terms;
    // Takes every piece of the displayed date: 18 characters give 18 * 19 / 2 = 171 pieces before
    // those with a space are dropped.
    for (qsizetype start = 0; start < display.size(); ++start)
        for (qsizetype length = 1; start + length <= display.size(); ++length) {
            const QString part = display.mid(start, length);
            // Pieces with a space are skipped here; "-19 2" in the list further down covers a term
            // that has one.
            if (part.contains(QLatin1Char(' ')))
                continue;
            terms.append(part);
            // Near misses: one character replaced by a digit, a month letter, another letter or a separator.
            for (qsizetype at = 0; at < part.size(); ++at)
                for (const QChar other : QStringLiteral("09jzx-:")) {
                    // A replacement may equal the character it replaces, which only repeats a term
                    // that is already in the list.
                    QString changed = part;
                    changed[at] = other;
                    terms.append(changed);
                }
        }
    terms.append({"12345", "dec2019", "ec-1", "a-", ":0a", "-19 2", "1-dec-19x"});
    int kept = 0;
    for (const QString& term : terms) {
        // A changed term may still occur in another field, such as the id or the ISO date, so the
        // expected result is looked up in the joined text instead of being taken as a miss.
        const bool held = joined.contains(term);
        const Reading reading = read_in_chunks(one, {}, {term});
        ASSERT_EQ(reading.rows.size(), held ? 1 : 0) << term.toStdString();
        if (held) {
            EXPECT_EQ(reading.rows.first().toMap(), row) << term.toStdString();
            ++kept;
        }
    }
    // Guards the test itself: if the terms were all held or all missing, the loop would prove only
    // half of the rule.
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, terms.size());
}

TEST(Commit_history_reader, a_focus_keeps_only_its_commit)
{
    const QByteArray output = history(30, [](int) -> QByteArray { return QByteArray("s"); });
    // The search does not end at the match: the focused commit is number 17, yet all 30 are
    // counted as searched.
    const Reading reading = read_in_chunks(output, {100}, {}, oid_for(17));
    ASSERT_EQ(reading.rows.size(), 1);
    EXPECT_EQ(reading.rows.at(0).toMap().value("oid"), oid_for(17));
    EXPECT_EQ(reading.searched, 30);

    // SHA-256 repositories print 64-digit ids.
    const QString long_id = oid_for(5, 64);
    const Reading sha256 = read_in_chunks(record(0, "s", "2024-01-01T00:00:00Z", long_id), {}, {}, long_id);
    ASSERT_EQ(sha256.rows.size(), 1);
    // The short id has 12 digits for the longer ids too.
    EXPECT_EQ(sha256.rows.at(0).toMap().value("short_oid"), long_id.left(12));
}

// The rule the filter keeps to: every term lies in the fields the list shows, each decoded, trimmed and
// joined with spaces, all folded by Qt.
bool joined_fields_hold(const QList<QByteArray>& fields, const QString& date_display,
                        const QStringList& terms)
{
    const QString oid = QString::fromUtf8(fields.at(0)).trimmed();
    QStringList shown{oid, oid.left(12)};
    // The indexes follow the record's field order: subject, body, author, e-mail and ISO date.
    // Index 1, the parents, and index 6, the refs, are absent on purpose.
    for (const int index : {5, 7, 2, 3, 4})
        shown.append(QString::fromUtf8(fields.at(index)).trimmed());
    // The caller takes this text from a row of the reader, because the display format is not
    // rebuilt here.
    shown.append(date_display);
    const QString joined = shown.join(QLatin1Char(' ')).toCaseFolded();
    return std::all_of(terms.cbegin(), terms.cend(),
                       [&joined](const QString& term) { return joined.contains(term); });
}

// Fields outside ASCII are folded as Qt folds them, even where that changes a letter into ASCII or leaves one
// that other foldings would spell out; a record split anywhere, inside a character too, reads the same.
TEST(Commit_history_reader, the_filter_keeps_what_the_folded_fields_hold)
{
    struct Filter_case {
        const char* name;
        QByteArray subject;
        QByteArray author;
        QByteArray body;
        QString filter;
        bool kept;
    };
    // The folding goes letter by letter, so capital sharp s becomes sharp s and never "ss". The
    // filter is split at plain spaces only, so "fix" with a no-break space stays one term, and it
    // misses because trimming has removed that character from the subject. The lone byte C3 begins
    // a two-byte character that never ends, so it decodes to U+FFFD and can be found as such.
    const Filter_case cases[] = {
        {"mixed-case ASCII", "FiX Parser", "Ann", "", "fix PARSER", true},
        {"sharp s is not ss", "Straße", "Ann", "", "strasse", false},
        {"capital sharp s folds to sharp s", "STRAẞE", "Ann", "", "straße", true},
        {"ss is not sharp s", "strasse", "Ann", "", "straße", false},
        {"Kelvin sign folds to k", "Tidy", "\u212Aelvin Smith", "", "kelvin", true},
        {"long s folds to s", "Tidy", "Ann", "Meſſage text\n", "message", true},
        {"dotted capital I is no i", "İstanbul", "Ann", "", "istanbul", false},
        {"dotted capital I holds itself", "İSTANBUL", "Ann", "", "İstanbul", true},
        {"final sigma folds to sigma", "ΟΔΟΣ", "Ann", "", "οδος", true},
        {"ASCII term beside other letters", "Grüße FIX", "Ann", "", "fix", true},
        {"ASCII term in a record with other letters elsewhere", "fix", "Jürgen", "", "fix", true},
        {"a term in each field", "Größe", "\u212Aelvin", "body\n", "größe kelvin body", true},
        {"one term missing", "Größe", "\u212Aelvin", "body\n", "größe kelvin nowhere", false},
        {"no-break space at the end is trimmed", "fix\u00A0", "Ann", "", "fix\u00A0", false},
        {"no-break space inside stays", "a\u00A0b c", "Ann", "", "a\u00A0b", true},
        {"undecodable byte", "caf\xC3", "Ann", "", "caf\uFFFD", true},
        {"term across subject and body", "tail", "Ann", "head\n", "tailhead", false},
        {"term across author and e-mail", "Tidy", "Ann", "", "annann@", false},
        {"term across folded fields", "Größe", "\u212Aelvin", "", "größekelvin", false},
        {"term in the refs", "Größe", "Ann", "", "main", false},
        {"term in the ISO date", "Größe", "Ann", "", "2024-03-05t10", true},
        {"term in the displayed date", "Größe", "Ann", "", "-mar-24", true},
        {"punctuation", "change 1999: adjust", "Ann", "", "1999:", true},
    };
    for (const Filter_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<QByteArray> fields = {oid_for(7).toLatin1(),
                                          oid_for(8).toLatin1(),
                                          c.author,
                                          "ann@example.org",
                                          "2024-03-05T10:20:30+01:00",
                                          c.subject,
                                          "HEAD -> main",
                                          c.body};
        // Built as a later record, so the line feed in front of the id is part of what each
        // chunking has to cope with.
        const QByteArray output = record_of(fields, false);
        const Reading unfiltered = read_in_chunks(output, {});
        ASSERT_EQ(unfiltered.rows.size(), 1);
        const QVariantMap row = unfiltered.rows.first().toMap();
        EXPECT_EQ(row.value("subject"), QString::fromUtf8(c.subject).trimmed());
        EXPECT_EQ(row.value("author"), QString::fromUtf8(c.author).trimmed());
        EXPECT_EQ(row.value("body"), QString::fromUtf8(c.body).trimmed());

        // The terms are folded before they reach the reader, just as the fields are folded in
        // joined_fields_hold.
        const QStringList terms = c.filter.toCaseFolded().split(QLatin1Char(' '));
        // Checks the table against the rule first, so a wrong kept flag fails here and is not
        // blamed on the reader.
        ASSERT_EQ(joined_fields_hold(fields, row.value("date_display").toString(), terms), c.kept);
        // The empty list reads everything at once and appears as "chunks of 0" in a failure.
        // Single bytes cut each multi-byte character apart, so decoding must wait until a field is
        // whole.
        for (const QList<qsizetype>& chunking :
             {QList<qsizetype>{}, QList<qsizetype>{1}, QList<qsizetype>{5}}) {
            const Reading reading = read_in_chunks(output, chunking, terms);
            EXPECT_TRUE(reading.consumed);
            EXPECT_TRUE(reading.complete);
            EXPECT_EQ(reading.searched, 1);
            ASSERT_EQ(reading.rows.size(), c.kept ? 1 : 0) << "chunks of " << chunking.value(0);
            if (c.kept) {
                EXPECT_EQ(reading.rows.first().toMap(), row);
            }
        }
    }
}

// An id or a date is refused exactly where Qt's reading of the trimmed text refuses it, and a date read
// is the instant Qt reads.
TEST(Commit_history_reader, ids_and_dates_are_refused_where_qt_refuses_them)
{
    const QByteArray id = oid_for(7).toLatin1();
    const QByteArray date = "2024-02-29T10:00:00+00:00";
    struct Record_case {
        const char* name;
        QByteArray id;
        QByteArray date;
        bool valid;
    };
    // The id with a letter outside ASCII has 40 bytes but only 39 characters, so a count of bytes
    // alone would let it through. In UTC the date in year 1 falls before that year and the last
    // one of 9999 falls in year 10000; both are valid, because the limits apply to the year as
    // written and not to the instant.
    const Record_case cases[] = {
        {"plain", id, date, true},
        {"white space around both", " " + id + "\t", "\n" + date + " ", true},
        {"no-break spaces around both", "\u00A0" + id + "\u00A0", "\u00A0" + date, true},
        {"vertical tab and form feed around both", "\v" + id + "\f", "\f" + date + "\v", true},
        {"unit separator is no white space", "\x1f" + id, date, false},
        {"64-digit id", oid_for(7, 64).toLatin1(), date, true},
        {"39-digit id", id.left(39), date, false},
        {"upper-case digit in the id", id.left(39) + "A", date, false},
        {"letter past f in the id", id.left(39) + "g", date, false},
        {"letter outside ASCII in the id", id.left(38) + "é", date, false},
        {"leap day of a common year", id, "2023-02-29T10:00:00+00:00", false},
        {"month 13", id, "2024-13-01T10:00:00+00:00", false},
        {"day 0", id, "2024-02-00T10:00:00+00:00", false},
        {"year 0", id, "0000-01-01T00:00:00+00:00", false},
        {"year 1 ahead of UTC", id, "0001-01-01T00:00:00+14:00", true},
        {"last instant of year 9999 behind UTC", id, "9999-12-31T23:59:59-14:00", true},
        {"hour 24 as the next midnight", id, "2024-02-29T24:00:00+00:00", true},
        {"hour 25", id, "2024-02-29T25:00:00+00:00", false},
        {"leap second", id, "2024-02-29T23:59:60+00:00", false},
        {"minute 60", id, "2024-02-29T10:60:00+00:00", false},
        {"offset of 15 hours", id, "2024-02-29T10:00:00+15:00", true},
        {"offset of 24 hours", id, "2024-02-29T10:00:00+24:00", false},
        {"offset minute 60", id, "2024-02-29T10:00:00+01:60", false},
        {"offset without colon", id, "2024-02-29T10:00:00+0100", true},
        {"before 1970 with a half-hour offset", id, "1969-07-20T20:17:40-05:30", true},
        {"UTC as Z", id, "2024-02-29T10:00:00Z", true},
        {"space for T", id, "2024-02-29 10:00:00+00:00", true},
        {"fraction of a second", id, "2024-02-29T10:00:00.5+00:00", true},
        {"month of one digit", id, "2024-2-29T10:00:00+00:00", false},
        {"digit outside ASCII", id, "2024-02-29T10:00:0٣+00:00", false},
        {"words", id, "yesterday", false},
    };
    for (const Record_case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString date_text = QString::fromUtf8(c.date).trimmed();
        // The expected result comes from Qt at run time, and the next check makes sure that the
        // table agrees with it before the reader is tried.
        const QDateTime qt_date = QDateTime::fromString(date_text, Qt::ISODate);
        ASSERT_EQ(sorvane::git_log::is_commit_oid(QString::fromUtf8(c.id).trimmed()) && qt_date.isValid(),
                  c.valid);
        const QByteArray output =
            record_of({c.id, oid_for(8).toLatin1(), "Ann", "ann@example.org", c.date, "s", "", ""});
        for (const QList<qsizetype>& chunking : {QList<qsizetype>{}, QList<qsizetype>{3}}) {
            // The author matches "ann" in every case, so a missing row can only come from the id
            // or the date. With a filter set, the checks on both have to work alongside the
            // matching.
            const Reading reading = read_in_chunks(output, chunking, {"ann"});
            EXPECT_EQ(reading.consumed, c.valid);
            ASSERT_EQ(reading.rows.size(), c.valid ? 1 : 0);
            if (c.valid) {
                const QVariantMap row = reading.rows.first().toMap();
                EXPECT_EQ(row.value("oid"), QString::fromUtf8(c.id).trimmed());
                EXPECT_EQ(row.value("date"), date_text);
                // Compares instants, which covers hour 24 as the next midnight and offsets such as
                // -05:30.
                EXPECT_EQ(row.value("committed_at_ms").toLongLong(), qt_date.toMSecsSinceEpoch());
            } else {
                // Ids and dates share one error code, so the case name in the trace tells which of
                // them was refused.
                EXPECT_EQ(reading.failure.value("error_code"), "git_log_malformed");
            }
        }
    }
}

}
