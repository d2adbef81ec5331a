/*
 * Checks the document and bookmark listings from the caller's side, through the control's actions.
 * Most tests open files, read a page, and pass its next_cursor back to get the following one,
 * comparing the rows with the sessions they came from. The cases cover page sizes, the order of
 * rows, replies cut to the size limit, and rows too large to send. A cursor holds a position
 * together with the revisions it was made under, so tests that alter either one expect the code
 * "stale".
 */
#include "tests/text/text_control_fixture.h"
#include "text/qvx_text_document_control_paging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace text_test {
namespace {

// Decodes a real cursor, sets one field and encodes it again in the same compact, unpadded form,
// so that a refusal is due to that field and not to the encoding. A key the cursor lacks is added.
QString forged(const QString& cursor, const char* key, const QJsonValue& value)
{
    QJsonObject state =
        QJsonDocument::fromJson(QByteArray::fromBase64(cursor.toLatin1(), QByteArray::Base64UrlEncoding))
            .object();
    state.insert(QLatin1String(key), value);
    return QString::fromLatin1(QJsonDocument(state)
                                   .toJson(QJsonDocument::Compact)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// A row without the key gives an empty string, so the result has as many entries as there are
// rows.
QStringList texts_of(const QVariantList& rows, const char* key)
{
    QStringList texts;
    for (const QVariant& row : rows)
        texts.append(row.toMap().value(QLatin1String(key)).toString());
    return texts;
}

class Text_control_listing_test : public Text_control_fixture {
protected:
    QStringList write_files(int count, const QByteArray& bytes = "text\n")
    {
        QStringList files;
        // The number is padded to two digits, doc00.txt, doc01.txt and so on, so that up to a
        // hundred files sort by name in the order they were made.
        for (int i = 0; i < count; ++i)
            files.append(write(QStringLiteral("doc%1.txt").arg(i, 2, 10, QLatin1Char('0')), bytes));
        return files;
    }

    // Goes through call() and not answer(), since the request is meant to fail. A filter in the
    // map is sent along with the cursor.
    QString stale_code(const QString& action, const QString& cursor, const QVariantMap& filters = {})
    {
        QVariantMap arguments = filters;
        arguments.insert(QStringLiteral("cursor"), cursor);
        return call(action, arguments).error_code;
    }
};

// With no limit given a page holds 32 documents, so 40 documents leave 8 for the second page.
TEST_F(Text_control_listing_test, forty_documents_page_as_32_then_8_each_once_at_its_first_view)
{
    const QStringList files = write_files(40);
    const QList<QVX_text_document_session*> sessions = open_all(files);
    // The fifth document gets a second view. The model then has 41 rows, but the listing must
    // still give 40 documents.
    ASSERT_FALSE(manager->open_text_view(sessions.at(4)->document_id()).isEmpty());
    ASSERT_EQ(manager->model()->rowCount(), 41);

    const QVariantMap first = answer(QStringLiteral("list_documents"), {});
    const QVariantList first_rows = first.value(QStringLiteral("documents")).toList();
    EXPECT_EQ(first_rows.size(), 32);
    EXPECT_FALSE(first.value(QStringLiteral("complete")).toBool());
    const QVariantMap second =
        answer(QStringLiteral("list_documents"),
               {{QStringLiteral("cursor"), first.value(QStringLiteral("next_cursor"))}});
    const QVariantList second_rows = second.value(QStringLiteral("documents")).toList();
    EXPECT_EQ(second_rows.size(), 8);
    EXPECT_TRUE(second.value(QStringLiteral("complete")).toBool());
    // A complete page has an empty next_cursor, so a caller can stop on either sign.
    EXPECT_EQ(second.value(QStringLiteral("next_cursor")).toString(), QString());

    const QVariantList rows = first_rows + second_rows;
    QStringList paths = texts_of(rows, "path");
    // Sorting takes the order of the rows out of this check; write_files() already returns its
    // names in ascending order.
    paths.sort();
    EXPECT_EQ(paths, files);
    const QStringList handles = texts_of(rows, "document_handle");
    // Forty distinct handles in forty rows mean that no document came twice, in spite of the
    // second view.
    EXPECT_EQ(QSet<QString>(handles.cbegin(), handles.cend()).size(), 40);
    const QVariantMap row = first_rows.constFirst().toMap();
    EXPECT_EQ(row.value(QStringLiteral("title")).toString(), sessions.constFirst()->title());
    EXPECT_TRUE(row.value(QStringLiteral("source_available")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("content_token")).toMap(), token_of(*sessions.constFirst()));
    EXPECT_EQ(row.value(QStringLiteral("document_handle")).toString(), handle_of(*sessions.constFirst()));
}

// The whole map is compared: an empty page still has all three keys, with an empty list and an
// empty cursor.
TEST_F(Text_control_listing_test, an_empty_manager_lists_one_complete_empty_page)
{
    const QVariantMap page = answer(QStringLiteral("list_documents"), {});
    EXPECT_EQ(page, (QVariantMap{{QStringLiteral("documents"), QVariantList{}},
                                 {QStringLiteral("complete"), true},
                                 {QStringLiteral("next_cursor"), QString()}}));
}

// A cursor is refused with one and the same code whether its text is damaged, a field is out of
// range, it belongs to the other listing, or the model has moved on since it was made.
TEST_F(Text_control_listing_test, forged_foreign_and_outdated_cursors_are_stale)
{
    const QList<QVX_text_document_session*> sessions = open_all(write_files(3, numbered_lines(10)));
    // Two bookmarks are needed, so that a page of one row leaves something to follow and returns a
    // cursor.
    ASSERT_TRUE(sessions.at(0)->set_bookmark(2, true).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(sessions.at(0)->set_bookmark(5, true).value(QStringLiteral("ok")).toBool());
    const QString documents = answer(QStringLiteral("list_documents"), {{QStringLiteral("limit"), 1}})
                                  .value(QStringLiteral("next_cursor"))
                                  .toString();
    const QString bookmarks = answer(QStringLiteral("list_bookmarks"), {{QStringLiteral("limit"), 1}})
                                  .value(QStringLiteral("next_cursor"))
                                  .toString();
    ASSERT_FALSE(documents.isEmpty());
    ASSERT_FALSE(bookmarks.isEmpty());
    // The middle of the text lies inside the encoded JSON, away from its first and last
    // characters.
    const qsizetype middle = documents.size() / 2;
    QString flipped = documents;
    // Flipping the lowest bit always gives a different character, for instance 'B' becomes 'C'.
    flipped[middle] = QChar(flipped.at(middle).unicode() ^ 1);
    ASSERT_NE(flipped, documents);

    const struct {
        const char* name;
        QString action;
        QString cursor;
    } cases[] = {
        {"plus", QStringLiteral("list_documents"), QString(documents).replace(middle, 1, QLatin1Char('+'))},
        {"slash", QStringLiteral("list_documents"), QString(documents).replace(middle, 1, QLatin1Char('/'))},
        {"a flipped middle byte", QStringLiteral("list_documents"), flipped},
        {"the bookmark listing's cursor", QStringLiteral("list_documents"), bookmarks},
        {"the document listing's cursor", QStringLiteral("list_bookmarks"), documents},
        {"a negative row", QStringLiteral("list_documents"), forged(documents, "row", -1)},
        {"a row past the model", QStringLiteral("list_documents"), forged(documents, "row", 4)},
        {"a huge row", QStringLiteral("list_documents"), forged(documents, "row", 1e300)},
        {"a fractional row", QStringLiteral("list_documents"), forged(documents, "row", 1.5)},
        {"a row as text", QStringLiteral("list_documents"), forged(documents, "row", QStringLiteral("1"))},
        {"a negative line", QStringLiteral("list_bookmarks"), forged(bookmarks, "line", -3)},
        {"a line past the document", QStringLiteral("list_bookmarks"), forged(bookmarks, "line", 12)},
        {"a huge line", QStringLiteral("list_bookmarks"), forged(bookmarks, "line", 4294967296.0)},
        {"a negative closed line", QStringLiteral("list_bookmarks"), forged(bookmarks, "after_line", -1)},
        {"a numeric revision", QStringLiteral("list_bookmarks"), forged(bookmarks, "annotation_revision", 3)},
        {"a signed revision", QStringLiteral("list_bookmarks"),
         forged(bookmarks, "line_revision", QStringLiteral("-1"))},
        {"an overflowing revision", QStringLiteral("list_bookmarks"),
         forged(bookmarks, "model_revision", QStringLiteral("18446744073709551616"))},
        {"another filter", QStringLiteral("list_bookmarks"),
         forged(bookmarks, "identity", QStringLiteral("x"))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stale_code(c.action, c.cursor), QStringLiteral("stale")) << c.name;

    // A position just after the last row is a valid place to resume: it answers with an empty,
    // complete page and no error.
    const QVariantMap end =
        answer(QStringLiteral("list_documents"), {{QStringLiteral("cursor"), forged(documents, "row", 3)}});
    EXPECT_TRUE(end.value(QStringLiteral("documents")).toList().isEmpty())
        << "the row count itself is the end";
    EXPECT_TRUE(end.value(QStringLiteral("complete")).toBool());

    // Opening another view changes the model, which makes the cursors of both listings stale
    // although no document or bookmark was altered.
    ASSERT_FALSE(manager->open_text_view(sessions.at(1)->document_id()).isEmpty());
    EXPECT_EQ(stale_code(QStringLiteral("list_documents"), documents), QStringLiteral("stale"))
        << "a view opened between pages";
    EXPECT_EQ(stale_code(QStringLiteral("list_bookmarks"), bookmarks), QStringLiteral("stale"));
}

// A row that cannot fit a reply by itself must not spoil the rows before it: they go out as a
// shorter page, and the failure comes only when that row is first in line.
TEST_F(Text_control_listing_test, an_oversized_path_fails_a_page_alone_and_ends_the_page_before_it)
{
    const QList<QVX_text_document_session*> sessions = open_all(write_files(3));
    // 40001 characters, more than a whole reply of 32 KiB can carry.
    const QString long_path = QStringLiteral("/") + QString(40000, QLatin1Char('p'));
    sessions.at(1)->set_file_path(long_path, false);
    ASSERT_EQ(sessions.at(1)->file_path(), long_path);
    // A limit of one keeps the long row out of this page, so the order of rows is settled before
    // the size limit comes into play.
    const QStringList order = texts_of(
        answer(QStringLiteral("list_documents"), {{QStringLiteral("limit"), 1}}).value("documents").toList(),
        "document_handle");
    ASSERT_EQ(order, QStringList{handle_of(*sessions.at(0))}) << "rows in the order of opening";

    // The default limit would take all three rows, but the page ends before the second and is
    // marked incomplete. Its cursor leads to the long row, which the next call meets alone.
    const QVariantMap before = answer(QStringLiteral("list_documents"), {});
    EXPECT_EQ(texts_of(before.value(QStringLiteral("documents")).toList(), "document_handle"), order);
    EXPECT_FALSE(before.value(QStringLiteral("complete")).toBool());
    const qvx::QVX_control_result alone =
        call(QStringLiteral("list_documents"), {{QStringLiteral("cursor"), before.value("next_cursor")}});
    EXPECT_EQ(alone.error_code, QStringLiteral("payload_too_large"));
    EXPECT_EQ(alone.message, QStringLiteral("The next text-document result does not fit the reply limit."));
    EXPECT_FALSE(alone.payload.isValid());
}

TEST_F(Text_control_listing_test, closed_bookmarks_whose_rows_could_not_be_listed_are_refused_when_added)
{
    // Taken before the refused calls and compared after each of them, to show that a refusal
    // leaves nothing behind in the catalogue.
    const quint64 revision = manager->closed_bookmark_revision();
    const struct {
        const char* name;
        // The slash and 31999 letters make 32000 characters. The second path is short and is
        // refused for the null character inside it.
        QString path;
    } refused[] = {
        {"a path of 32000 characters", QStringLiteral("/") + QString(31999, QLatin1Char('z'))},
        {"a path holding U+0000", QStringLiteral("/notes") + QChar(0) + QStringLiteral("b.txt")},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const qvx::QVX_control_result result = call(
            QStringLiteral("add_bookmark"), {{QStringLiteral("path"), c.path}, {QStringLiteral("line"), 1}});
        EXPECT_EQ(result.error_code, QStringLiteral("invalid_arguments"));
        EXPECT_EQ(result.message, QStringLiteral("The bookmark address or line is invalid."));
        EXPECT_EQ(manager->closed_bookmark_revision(), revision) << "the catalogue is unchanged";
    }

    // A path as long as this platform allows still fits, in the whole listing and filtered by its identity.
    const QString deep = QStringLiteral("/") + QString(4094, QLatin1Char('d'));
    // The path has 4095 characters, which with a terminating null makes the 4096 that Linux
    // allows.
    const QVariantMap added =
        answer(QStringLiteral("add_bookmark"), {{QStringLiteral("path"), deep}, {QStringLiteral("line"), 7}});
    EXPECT_TRUE(added.value(QStringLiteral("changed")).toBool());
    const QVariantMap listed = answer(QStringLiteral("list_bookmarks"), {});
    EXPECT_EQ(texts_of(listed.value(QStringLiteral("bookmarks")).toList(), "path"), QStringList{deep});
    // The filter and the limit of one make this row the whole page, so it has to fit by itself as
    // well.
    const QVariantMap filtered =
        answer(QStringLiteral("list_bookmarks"),
               {{QStringLiteral("identity"), manager->bookmark_identity_for_path(deep)},
                {QStringLiteral("limit"), 1}});
    EXPECT_EQ(texts_of(filtered.value(QStringLiteral("bookmarks")).toList(), "path"), QStringList{deep});
}

// A catalogue stored before such paths were refused may still hold one: the listing passes over it.
TEST_F(Text_control_listing_test, a_stored_closed_bookmark_too_long_for_a_reply_is_passed_over)
{
    // In path order the long entry lies between the two short ones, so the listing has to step
    // over it to reach the last.
    const QString long_path = QStringLiteral("/m/") + QString(40000, QLatin1Char('z'));
    QJsonObject closed;
    for (const QString& stored : {QStringLiteral("/a/first.txt"), long_path, QStringLiteral("/z/last.txt")}) {
        const QString identity = manager->bookmark_identity_for_path(stored);
        closed.insert(identity, QJsonObject{{QStringLiteral("path"), stored},
                                            {QStringLiteral("lines"), QJsonArray{1}},
                                            {QStringLiteral("identity"), identity},
                                            {QStringLiteral("revision"), QStringLiteral("3")}});
    }
    // The catalogue is restored from its stored form, because add_bookmark refuses a path of this
    // length. Revisions are stored as decimal strings.
    manager->restore_bookmark_capability(QJsonObject{{QStringLiteral("version"), 1},
                                                     {QStringLiteral("revision"), QStringLiteral("5")},
                                                     {QStringLiteral("open"), QJsonObject{}},
                                                     {QStringLiteral("closed"), closed}});
    // If the restore had left bookmarks unavailable, the listings below would fail for a reason
    // that has nothing to do with the long path.
    ASSERT_TRUE(manager->bookmarks_available());

    const QVariantMap whole = answer(QStringLiteral("list_bookmarks"), {});
    EXPECT_EQ(texts_of(whole.value(QStringLiteral("bookmarks")).toList(), "path"),
              (QStringList{QStringLiteral("/a/first.txt"), QStringLiteral("/z/last.txt")}));
    EXPECT_TRUE(whole.value(QStringLiteral("complete")).toBool());

    QStringList paged;
    QVariantMap arguments{{QStringLiteral("limit"), 1}};
    // Four pages are more than two rows need. The bound ends the loop if a cursor stops moving
    // forward.
    for (int page = 0; page < 4; ++page) {
        const QVariantMap result = answer(QStringLiteral("list_bookmarks"), arguments);
        paged += texts_of(result.value(QStringLiteral("bookmarks")).toList(), "path");
        if (result.value(QStringLiteral("complete")).toBool())
            break;
        arguments.insert(QStringLiteral("cursor"), result.value(QStringLiteral("next_cursor")));
    }
    EXPECT_EQ(paged, (QStringList{QStringLiteral("/a/first.txt"), QStringLiteral("/z/last.txt")}))
        << "the cursor passes the long one";
}

// A page is built until its summed rows pass the limit, then cut in half until it fits, and its
// cursor must point after the last row kept and not after the last one collected.
TEST_F(Text_control_listing_test, a_page_that_would_pass_the_reply_limit_is_halved_and_resumes_after_it)
{
    // Rows of about 2 KiB: the summed sizes stop the page past 32 KiB, and that page is then halved.
    const QList<QVX_text_document_session*> sessions = open_all(write_files(32));
    // The long titles give the rows their size; the files themselves hold one short line.
    for (QVX_text_document_session* session : sessions)
        session->set_title(QString(2000, QLatin1Char('t')));
    const qvx::QVX_control_result result = call(QStringLiteral("list_documents"), {});
    ASSERT_TRUE(result.ok) << result.error_code.toStdString();
    EXPECT_TRUE(qvx::qvx_text_document_control_result_fits(result));
    const QVariantMap page = result.payload.toMap();
    const QStringList kept = texts_of(page.value(QStringLiteral("documents")).toList(), "document_handle");
    ASSERT_FALSE(kept.isEmpty());
    // About sixteen rows of 2 KiB reach 32 KiB, and half of them is eight, hence fewer than nine.
    EXPECT_LT(kept.size(), 9);
    EXPECT_FALSE(page.value(QStringLiteral("complete")).toBool());
    const QVariantMap rest = answer(QStringLiteral("list_documents"),
                                    {{QStringLiteral("cursor"), page.value(QStringLiteral("next_cursor"))}});
    // Rows come in the order of opening, so if sessions 0 to 7 were kept, the next page has to
    // start with session 8.
    EXPECT_EQ(texts_of(rest.value(QStringLiteral("documents")).toList(), "document_handle").value(0),
              handle_of(*sessions.at(kept.size())))
        << "the next page starts right after the last row kept";
}

// Live bookmarks come first and closed ones after them, whichever were set first. Reading one row
// a page also takes the cursor from the live phase over to the closed one.
TEST_F(Text_control_listing_test, bookmarks_list_live_with_excerpts_then_closed)
{
    const QString closed_file = write(QStringLiteral("closed.txt"), numbered_lines(4));
    // This file is not opened, so its bookmark stays in the closed catalogue. It is set before the
    // live ones and is still listed last.
    ASSERT_TRUE(manager->set_closed_bookmark(closed_file, {}, 2, true, std::nullopt).value("ok").toBool());
    const QList<QVX_text_document_session*> sessions =
        open_all({write(QStringLiteral("live.txt"), "one\r\ntwo\r\nthr\xc3\xa9\xc3\xa9\r\nfour\r\n")});
    QVX_text_document_session& live = *sessions.at(0);
    ASSERT_TRUE(live.set_bookmark(3, true).value(QStringLiteral("ok")).toBool());
    ASSERT_TRUE(live.set_bookmark(4, true).value(QStringLiteral("ok")).toBool());

    QVariantList rows;
    QVariantMap arguments{{QStringLiteral("limit"), 1}};
    for (int page = 0; page < 4; ++page) {
        const QVariantMap answered = answer(QStringLiteral("list_bookmarks"), arguments);
        rows += answered.value(QStringLiteral("bookmarks")).toList();
        if (answered.value(QStringLiteral("complete")).toBool())
            break;
        arguments.insert(QStringLiteral("cursor"), answered.value(QStringLiteral("next_cursor")));
    }
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).toMap(), (QVariantMap{{QStringLiteral("state"), QStringLiteral("live")},
                                               {QStringLiteral("document_handle"), handle_of(live)},
                                               {QStringLiteral("line"), 3},
                                               {QStringLiteral("content_token"), token_of(live)},
                                               {QStringLiteral("annotation_revision"),
                                                QString::number(live.annotation_revision())},
                                               {QStringLiteral("byte_offset"), QStringLiteral("10")},
                                               {QStringLiteral("excerpt"), QStringLiteral("thr\u00e9\u00e9")},
                                               {QStringLiteral("excerpt_complete"), true}}))
        << "the excerpt stops before the CR";
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("line")).toInt(), 4);
    EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("excerpt")).toString(), QStringLiteral("four"));
    const QVariantMap closed = rows.at(2).toMap();
    EXPECT_EQ(closed.value(QStringLiteral("state")).toString(), QStringLiteral("closed"));
    EXPECT_EQ(closed.value(QStringLiteral("coordinates")).toString(), QStringLiteral("last_known"));
    EXPECT_EQ(closed.value(QStringLiteral("path")).toString(), closed_file);
    EXPECT_EQ(closed.value(QStringLiteral("line")).toInt(), 2);

    // The identity is taken from the listed row itself: what a listing returns can be passed back
    // as its filter, and gives the same row again.
    const QVariantMap by_identity =
        answer(QStringLiteral("list_bookmarks"), {{QStringLiteral("identity"), closed.value("identity")}});
    EXPECT_EQ(by_identity.value(QStringLiteral("bookmarks")).toList(), QVariantList{closed});
    EXPECT_TRUE(by_identity.value(QStringLiteral("complete")).toBool());
    // The handle filter leaves the two live rows and ends there, without going on to closed
    // bookmarks.
    const QVariantMap by_handle =
        answer(QStringLiteral("list_bookmarks"), {{QStringLiteral("document_handle"), handle_of(live)}});
    EXPECT_EQ(by_handle.value(QStringLiteral("bookmarks")).toList(), rows.mid(0, 2));
    EXPECT_TRUE(by_handle.value(QStringLiteral("complete")).toBool());
}

// The excerpt is cut by its length in bytes, but only between whole characters, and
// excerpt_complete tells the caller that text was left out.
TEST_F(Text_control_listing_test, a_long_line_gives_a_cut_excerpt_on_a_scalar_boundary)
{
    QByteArray line;
    for (int i = 0; i < 100; ++i)
        line += "\xe2\x82\xac"; // 300 bytes of three-byte scalars
    QVX_text_document_session& session = *open_all({write(QStringLiteral("long.txt"), line + "\n")}).at(0);
    ASSERT_TRUE(session.set_bookmark(1, true).value(QStringLiteral("ok")).toBool());
    const QVariantMap row = answer(QStringLiteral("list_bookmarks"), {})
                                .value(QStringLiteral("bookmarks"))
                                .toList()
                                .value(0)
                                .toMap();
    // 85 characters of three bytes take 255 bytes and an 86th would end at 258, so the character
    // that does not fit is dropped whole.
    EXPECT_EQ(row.value(QStringLiteral("excerpt")).toString(), QString(85, QChar(0x20ac)));
    EXPECT_FALSE(row.value(QStringLiteral("excerpt_complete")).toBool());
}

// One page looks through a bounded number of lines. When it finds no bookmark in them it returns
// an empty page that is not complete, so a caller must go by complete and not by the number of
// rows.
TEST_F(Text_control_listing_test, a_bookmark_past_4096_unscanned_lines_comes_after_an_empty_page)
{
    QVX_text_document_session& session =
        *open_all({write(QStringLiteral("big.txt"), numbered_lines(5000))}).at(0);
    ASSERT_TRUE(session.set_bookmark(4500, true).value(QStringLiteral("ok")).toBool());
    // Until the editor settles, a shifted marker is found only by scanning the lines.
    insert_at_start(session, "moved\n");
    // With a current snapshot the bookmark would be found without a scan, and the first page would
    // not be empty.
    ASSERT_FALSE(session.bookmark_snapshot_current());

    const QVariantMap filter{{QStringLiteral("document_handle"), handle_of(session)}};
    const QVariantMap empty = answer(QStringLiteral("list_bookmarks"), filter);
    EXPECT_TRUE(empty.value(QStringLiteral("bookmarks")).toList().isEmpty());
    EXPECT_FALSE(empty.value(QStringLiteral("complete")).toBool());
    // The filter has to be sent again with the cursor: a cursor made under one filter is stale
    // under another or under none.
    QVariantMap next = filter;
    next.insert(QStringLiteral("cursor"), empty.value(QStringLiteral("next_cursor")));
    const QVariantMap found = answer(QStringLiteral("list_bookmarks"), next);
    const QVariantList rows = found.value(QStringLiteral("bookmarks")).toList();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("line")).toInt(), 4501);
    EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("excerpt")).toString(), QStringLiteral("line 4500"));
    EXPECT_TRUE(found.value(QStringLiteral("complete")).toBool());
}

TEST_F(Text_control_listing_test, a_bookmark_change_in_the_document_in_progress_makes_the_next_page_stale)
{
    QVX_text_document_session& session =
        *open_all({write(QStringLiteral("a.txt"), numbered_lines(10))}).at(0);
    for (const int line : {3, 7})
        ASSERT_TRUE(session.set_bookmark(line, true).value(QStringLiteral("ok")).toBool());
    const QString cursor = answer(QStringLiteral("list_bookmarks"), {{QStringLiteral("limit"), 1}})
                               .value(QStringLiteral("next_cursor"))
                               .toString();
    ASSERT_TRUE(session.set_bookmark(9, true).value(QStringLiteral("ok")).toBool());
    EXPECT_EQ(call(QStringLiteral("list_bookmarks"),
                   {{QStringLiteral("limit"), 1}, {QStringLiteral("cursor"), cursor}})
                  .error_code,
              QStringLiteral("stale"));
}

}
}
