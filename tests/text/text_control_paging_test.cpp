/*
 * Tests the cursor format and the cutting of pages directly, without a manager or open documents.
 * A cursor is a map of position, filters and revisions, written as JSON in Base64; decoding checks
 * its form and its ranges, and cursor_current() then compares it with the request and the present
 * revisions. The later tests build pages by hand and watch finish() shorten them until they are
 * accepted. The last one damages cursor texts at random from a fixed seed and checks the fields of
 * whatever still decodes.
 */
#include "tests/text/cursor_text_mutation.h"
#include "text/qvx_text_document_control_paging.h"
#include "text/qvx_text_document_control_private.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace {

using namespace qvx::text::control;
using Impl = QVX_text_document_control::Impl;

// Gives the static member of Impl the same plain form of call as encode_cursor().
std::optional<QVariantMap> decode_cursor(const QString& text)
{
    return Impl::decode_cursor(text);
}

// In order: the model, the bookmark catalogue and the closed catalogue. The fresh cursors below
// show them as "5", "9" and "2".
const Listing_revisions revisions{5, 9, 2};

// QJsonObject sorts its keys, so equal states give equal bytes. Comparing these bytes also avoids
// a false difference when a number comes back from JSON under another numeric type.
QByteArray compact(const QVariantMap& state)
{
    return QJsonDocument(QJsonObject::fromVariantMap(state)).toJson(QJsonDocument::Compact);
}

// Encodes any bytes the way a cursor is encoded, so that a test can get past the Base64 step with
// contents encode_cursor() would not be given.
QString raw_cursor(const QByteArray& json)
{
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QVariantMap bookmark_state()
{
    QVariantMap state = fresh_cursor(QStringLiteral("bookmarks"), {}, revisions);
    state.insert(QStringLiteral("row"), 3);
    state.insert(QStringLiteral("line"), 40);
    state.insert(QStringLiteral("binding_revision"), QStringLiteral("18446744073709551615"));
    state.insert(QStringLiteral("line_revision"), QStringLiteral("0"));
    state.insert(QStringLiteral("annotation_revision"), QStringLiteral("12"));
    return state;
}

// The exact text is compared, so a key added, renamed or written in another type shows up here.
// Absent filters are written as null and not left out.
TEST(Text_control_cursor, a_fresh_cursor_is_compact_sorted_json_in_unpadded_base64url)
{
    const QString text = encode_cursor(fresh_cursor(QStringLiteral("documents"), {}, revisions));
    EXPECT_EQ(
        QByteArray::fromBase64(text.toLatin1(), QByteArray::Base64UrlEncoding),
        QByteArray(R"({"closed_revision":"2","document_handle":null,"identity":null,"kind":"documents",)"
                   R"("line":1,"model_revision":"5","phase":"live","row":0})"));
    EXPECT_FALSE(text.contains(QLatin1Char('=')));

    // A filtered cursor carries no catalogue revision, so changes to bookmarks elsewhere do not
    // make it stale.
    const QVariantMap filtered = fresh_cursor(
        QStringLiteral("bookmarks"), {{QStringLiteral("identity"), QStringLiteral("file:/a")}}, revisions);
    EXPECT_FALSE(filtered.contains(QStringLiteral("catalog_revision")));
    EXPECT_EQ(
        fresh_cursor(QStringLiteral("bookmarks"), {}, revisions).value(QStringLiteral("catalog_revision")),
        QStringLiteral("9"));
}

// Covers a fresh state of both listings, one inside a document, one in the closed phase and one
// with a filter.
TEST(Text_control_cursor, every_state_a_listing_writes_decodes_to_itself)
{
    QVariantMap closed = bookmark_state();
    closed.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    // The identity has a letter outside ASCII and a plus sign, and the line is the largest int:
    // all of them must come back unchanged.
    closed.insert(QStringLiteral("after_identity"), QStringLiteral("file:/tmp/ä+/x"));
    closed.insert(QStringLiteral("after_line"), std::numeric_limits<int>::max());
    for (const QVariantMap& state :
         {fresh_cursor(QStringLiteral("documents"), {}, revisions), bookmark_state(), closed,
          fresh_cursor(QStringLiteral("bookmarks"),
                       {{QStringLiteral("document_handle"), QStringLiteral("p:1")}}, revisions)}) {
        const std::optional<QVariantMap> decoded = decode_cursor(encode_cursor(state));
        ASSERT_TRUE(decoded.has_value()) << compact(state).toStdString();
        EXPECT_EQ(compact(*decoded), compact(state));
    }
}

TEST(Text_control_cursor, damaged_texts_decode_to_nothing)
{
    const QString good = encode_cursor(bookmark_state());
    ASSERT_TRUE(decode_cursor(good).has_value());
    QString flipped = good;
    // Puts in 'A', or 'B' where an 'A' already stands, so the text always changes but stays within
    // the Base64 alphabet. The damage has to be noticed in what it decodes to.
    flipped[flipped.size() / 2] = flipped[flipped.size() / 2] == QLatin1Char('A') ? u'B' : u'A';
    // The first cases break the encoding, and the last ones are properly encoded but do not hold
    // exactly one JSON object.
    const struct {
        const char* name;
        QString text;
    } cases[] = {
        {"plus in the middle", QString(good).replace(good.size() / 2, 1, QLatin1Char('+'))},
        {"slash in the middle", QString(good).replace(good.size() / 2, 1, QLatin1Char('/'))},
        {"padding in the middle", QString(good).insert(8, QStringLiteral("=="))},
        {"a character outside Latin-1", QString(good).replace(4, 1, QChar(0x4e2d))},
        {"a space", QString(good).insert(10, QLatin1Char(' '))},
        {"cut short", good.left(good.size() - 7)},
        {"a flipped middle byte", flipped},
        {"empty", QString()},
        {"not JSON", raw_cursor("row=3")},
        {"a JSON array", raw_cursor(R"([{"kind":"documents"}])")},
        {"a JSON string", raw_cursor(R"("documents")")},
        {"two objects", raw_cursor(compact(bookmark_state()) + compact(bookmark_state()))},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decode_cursor(c.text).has_value()) << c.name;
}

// One bad field is enough to refuse the whole cursor; nothing is clamped or replaced by a default.
TEST(Text_control_cursor, a_hostile_field_decodes_to_nothing)
{
    const QVariant absent;
    const struct {
        const char* key;
        QVariant value;
    } cases[] = {
        {"row", -1},
        {"row", 1.5},
        {"row", 1e300},
        {"row", 2147483648.0},
        {"row", -2147483649.0},
        {"row", QStringLiteral("3")},
        {"row", true},
        {"row", QVariantList{3}},
        {"row", absent},
        {"line", 0},
        {"line", -7},
        {"line", 4294967297.0},
        {"line", QVariantMap{{QStringLiteral("line"), 1}}},
        {"after_line", -1},
        {"after_line", 0},
        {"after_line", 1e20},
        {"after_line", QStringLiteral("2")},
        {"model_revision", 5},
        {"model_revision", QStringLiteral("05")},
        {"model_revision", QStringLiteral("-5")},
        {"model_revision", QStringLiteral("+5")},
        {"model_revision", QStringLiteral(" 5")},
        {"model_revision", QStringLiteral("")},
        {"closed_revision", QStringLiteral("18446744073709551616")},
        {"annotation_revision", QStringLiteral("1e3")},
        {"kind", 7},
        {"phase", absent},
        {"document_handle", 12},
        {"identity", QVariantList{}},
        {"after_identity", QStringLiteral("")},
        {"unexpected", QStringLiteral("x")},
    };
    for (const auto& c : cases) {
        QVariantMap state = bookmark_state();
        // Both halves of the closed position are set first, so that a case about one of them is
        // not refused merely because the other is absent.
        state.insert(QStringLiteral("after_identity"), QStringLiteral("file:/a"));
        state.insert(QStringLiteral("after_line"), 4);
        // A null QVariant stands for a key taken out; JSON null is tested through the filters.
        if (c.value.isValid())
            state.insert(QString::fromLatin1(c.key), c.value);
        else
            state.remove(QString::fromLatin1(c.key));
        EXPECT_FALSE(decode_cursor(raw_cursor(compact(state))).has_value())
            << c.key << " " << compact(state).data();
    }

    QVariantMap half_position = bookmark_state();
    half_position.insert(QStringLiteral("after_line"), 4);
    EXPECT_FALSE(decode_cursor(encode_cursor(half_position)).has_value()) << "a line without its identity";
}

// A cursor that decodes may still be out of date or belong to another request. It stays current
// only while the listing, the filters and the revisions that matter to that listing are the same.
TEST(Text_control_cursor, currency_follows_kind_filters_phase_and_revisions)
{
    const QVariantMap handle{{QStringLiteral("document_handle"), QStringLiteral("p:1")}};
    const QVariantMap documents = fresh_cursor(QStringLiteral("documents"), {}, revisions);
    const QVariantMap bookmarks = fresh_cursor(QStringLiteral("bookmarks"), {}, revisions);
    QVariantMap closed = bookmarks;
    closed.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    QVariantMap closed_documents = documents;
    closed_documents.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    QVariantMap other_phase = documents;
    // Differs from the valid phase only in its capital letter, as phases are compared exactly.
    other_phase.insert(QStringLiteral("phase"), QStringLiteral("Live"));

    // Each set moves one revision by one, so that a refusal can be traced to it.
    const Listing_revisions model_moved{6, 9, 2};
    const Listing_revisions catalog_moved{5, 10, 2};
    const Listing_revisions closed_moved{5, 9, 3};
    // The closed catalogue does not matter to the document listing, which shows no bookmarks, but
    // it does to a bookmark listing in its closed phase.
    const struct {
        const char* name;
        QVariantMap state;
        QString kind;
        QVariantMap arguments;
        Listing_revisions now;
        bool current;
    } cases[] = {
        {"documents as made", documents, QStringLiteral("documents"), {}, revisions, true},
        {"documents to the bookmark listing", documents, QStringLiteral("bookmarks"), {}, revisions, false},
        {"bookmarks to the document listing", bookmarks, QStringLiteral("documents"), {}, revisions, false},
        {"a filter added", bookmarks, QStringLiteral("bookmarks"), handle, revisions, false},
        {"the model moved", documents, QStringLiteral("documents"), {}, model_moved, false},
        {"the closed catalogue moved under documents",
         documents,
         QStringLiteral("documents"),
         {},
         closed_moved,
         true},
        {"the bookmark catalogue moved", bookmarks, QStringLiteral("bookmarks"), {}, catalog_moved, false},
        {"closed phase as made", closed, QStringLiteral("bookmarks"), {}, revisions, true},
        {"closed phase, closed catalogue moved",
         closed,
         QStringLiteral("bookmarks"),
         {},
         closed_moved,
         false},
        {"closed phase, model moved", closed, QStringLiteral("bookmarks"), {}, model_moved, false},
        {"documents never have a closed phase",
         closed_documents,
         QStringLiteral("documents"),
         {},
         revisions,
         false},
        {"an unknown phase", other_phase, QStringLiteral("documents"), {}, revisions, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursor_current(c.state, c.kind, c.arguments, c.now), c.current) << c.name;

    QVariantMap filtered = fresh_cursor(QStringLiteral("bookmarks"), handle, revisions);
    filtered.insert(QStringLiteral("phase"), QStringLiteral("live"));
    EXPECT_TRUE(cursor_current(filtered, QStringLiteral("bookmarks"), handle, catalog_moved))
        << "a filtered listing does not follow the bookmark catalogue";
}

// Both ends of the range are allowed, so 10 passes and 11 does not. Text is refused even when it
// reads as a number, although QVariant could convert it.
TEST(Text_control_cursor, integers_come_as_ints_or_integral_doubles_in_range)
{
    EXPECT_EQ(cursor_integer(7, 0, 10), 7);
    EXPECT_EQ(cursor_integer(7.0, 0, 10), 7);
    EXPECT_EQ(cursor_integer(qlonglong(10), 0, 10), 10);
    EXPECT_FALSE(cursor_integer(11, 0, 10));
    EXPECT_FALSE(cursor_integer(std::numeric_limits<double>::quiet_NaN(), 0, 10));
    EXPECT_FALSE(cursor_integer(std::numeric_limits<double>::infinity(), 0, 10));
    EXPECT_FALSE(cursor_integer(QVariant(), 0, 10));
    EXPECT_FALSE(cursor_integer(QStringLiteral("7"), 0, 10));
}

// Takes a page of at most `limit` rows, as the reply limit would take a page of small enough rows.
QVX_text_document_control::Accept_function at_most(qsizetype limit)
{
    // The limit is captured by value, because the function is used after at_most() has returned.
    return [limit](const qvx::QVX_control_result& page) {
        return page.payload.toMap().value(QStringLiteral("documents")).toList().size() <= limit;
    };
}

Impl::Page_rows numbered_rows(int count)
{
    Impl::Page_rows page;
    for (int row = 0; row < count; ++row) {
        QVariantMap state = fresh_cursor(QStringLiteral("documents"), {}, revisions);
        // The cursor kept with a row points to the one after it: row 0 goes with position 1. A
        // page cut after any row can therefore resume from that row's own cursor.
        state.insert(QStringLiteral("row"), row + 1);
        // Ten digits with leading zeros make every row the same size, which the byte sum below
        // depends on.
        page.append({{QStringLiteral("n"), QStringLiteral("%1").arg(row, 10, 10, QLatin1Char('0'))}}, state);
    }
    return page;
}

TEST(Page_rows, sums_row_sizes_and_keeps_a_page_that_fits_whole)
{
    const Impl::Page_rows page = numbered_rows(3);
    // Each row takes 18 bytes as compact JSON, so three take 54. The 1 taken off is the
    // terminating null that sizeof counts.
    EXPECT_EQ(page.bytes, 3 * qsizetype(sizeof(R"({"n":"0000000000"})") - 1));
    // The cursor handed in is dropped because the page is complete, and next_cursor comes out
    // empty.
    const qvx::QVX_control_result whole =
        page.finish(QStringLiteral("documents"), page.cursors.constLast(), true, at_most(3));
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(whole.payload.toMap(), (QVariantMap{{QStringLiteral("documents"), page.rows},
                                                  {QStringLiteral("complete"), true},
                                                  {QStringLiteral("next_cursor"), QString()}}));
}

TEST(Page_rows, a_page_that_does_not_fit_is_halved_and_resumes_after_its_last_row)
{
    const Impl::Page_rows page = numbered_rows(10);
    // The page is handed in as complete with the cursor of its last row. Once rows are cut,
    // neither holds any longer: it must be marked incomplete and take the cursor of the last row
    // kept.
    const qvx::QVX_control_result cut =
        page.finish(QStringLiteral("documents"), page.cursors.constLast(), true, at_most(4));
    ASSERT_TRUE(cut.ok);
    const QVariantMap payload = cut.payload.toMap();
    EXPECT_EQ(payload.value(QStringLiteral("documents")).toList(), page.rows.mid(0, 2))
        << "10, 5, then 2 rows";
    EXPECT_FALSE(payload.value(QStringLiteral("complete")).toBool());
    const std::optional<QVariantMap> next =
        decode_cursor(payload.value(QStringLiteral("next_cursor")).toString());
    ASSERT_TRUE(next.has_value());
    // The second row was stored with position 2, so the next page begins with the third.
    EXPECT_EQ(next->value(QStringLiteral("row")).toInt(), 2);

    const qvx::QVX_control_result none =
        page.finish(QStringLiteral("documents"), page.cursors.constLast(), false, at_most(0));
    EXPECT_EQ(none.error_code, QStringLiteral("payload_too_large")) << "not even one row is taken";
}

// Four rows of 10008 bytes make about 40 KB, over the reply limit of 32 KiB, and half of them
// fits. The accept function agrees to everything, so the cut comes from finish() itself.
TEST(Page_rows, a_page_over_the_reply_limit_is_cut_even_when_the_caller_takes_everything)
{
    Impl::Page_rows page;
    for (int row = 0; row < 4; ++row)
        page.append({{QStringLiteral("n"), QString(10000, QLatin1Char('n'))}},
                    {{QStringLiteral("row"), row + 1}});
    const qvx::QVX_control_result cut =
        page.finish(QStringLiteral("documents"), page.cursors.constLast(), true,
                    [](const qvx::QVX_control_result&) { return true; });
    ASSERT_TRUE(cut.ok);
    EXPECT_EQ(cut.payload.toMap().value(QStringLiteral("documents")).toList().size(), 2);
}

// Mutated cursor texts decode to nothing or to a state whose position fields are in range.
TEST(Text_control_cursor, seeded_mutations_never_yield_an_unusable_state)
{
    QVariantMap closed = bookmark_state();
    closed.insert(QStringLiteral("phase"), QStringLiteral("closed"));
    closed.insert(QStringLiteral("after_identity"), QStringLiteral("file:/a"));
    closed.insert(QStringLiteral("after_line"), 3);
    // One source for each shape of state: a document listing, a live bookmark position and a
    // closed one.
    const QString sources[] = {encode_cursor(fresh_cursor(QStringLiteral("documents"), {}, revisions)),
                               encode_cursor(bookmark_state()), encode_cursor(closed)};
    // Most of these characters are valid in a cursor, so many mutations get through the Base64
    // step and reach the checks on the JSON.
    const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_+/= ");
    std::mt19937 random(20261216);
    int decoded = 0;
    for (int round = 0; round < 20000; ++round) {
        // Each round starts from a fresh copy, so damage does not pile up from one round to the
        // next.
        QString text = sources[round % 3];
        mutate_cursor_text(text, random, alphabet);
        const std::optional<QVariantMap> state = decode_cursor(text);
        // Refusing a damaged text is a correct answer, so only states that decode are looked at.
        if (!state)
            continue;
        ++decoded;
        // Rows count from 0 and lines from 1. Both must fit an int.
        EXPECT_TRUE(cursor_integer(state->value(QStringLiteral("row")), 0, std::numeric_limits<int>::max()));
        EXPECT_TRUE(cursor_integer(state->value(QStringLiteral("line")), 1, std::numeric_limits<int>::max()));
        if (state->contains(QStringLiteral("after_line"))) {
            EXPECT_TRUE(cursor_integer(state->value(QStringLiteral("after_line")), 1,
                                       std::numeric_limits<int>::max()));
        }
    }
    // If nothing decoded, the checks in the loop would never have run and the test would prove
    // nothing.
    EXPECT_GT(decoded, 0) << "some mutations land on values and still decode";
}

}
