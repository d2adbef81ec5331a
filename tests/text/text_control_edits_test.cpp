/*
 * Checks the control calls that edit a document's source and its bookmarks. An edit of an open
 * document names its handle and the token of the content it was based on, so the token must be
 * read again after each change or the call is refused as stale. Closed files are addressed by path
 * or identity, with an annotation revision in place of the token. The tests use call to inspect
 * refusals and answer to get the values of a call that should succeed.
 */
#include "tests/text/text_control_fixture.h"

namespace text_test {
namespace {

class Text_control_edits_test : public Text_control_fixture {
protected:
    // Without a range the source replaces the whole document. With one, the offset and the count
    // are in bytes and passed as decimal strings. The token is a parameter, not read here, so that
    // a test can pass an old one.
    QVariantMap edit(const QVX_text_document_session& session, const QVariantMap& token,
                     const QString& source,
                     std::optional<std::pair<const char*, const char*>> range = std::nullopt)
    {
        QVariantMap arguments{{QStringLiteral("document_handle"), handle_of(session)},
                              {QStringLiteral("expected_content_token"), token},
                              {QStringLiteral("source"), source}};
        if (range) {
            arguments.insert(QStringLiteral("byte_offset"), QString::fromLatin1(range->first));
            arguments.insert(QStringLiteral("delete_bytes"), QString::fromLatin1(range->second));
        }
        return arguments;
    }

    // Reads the token at the moment of the call, so a map built before an edit is out of date
    // after it.
    QVariantMap mark(const QVX_text_document_session& session, int line)
    {
        return {{QStringLiteral("document_handle"), handle_of(session)},
                {QStringLiteral("expected_content_token"), token_of(session)},
                {QStringLiteral("line"), line}};
    }
};

TEST_F(Text_control_edits_test, replace_source_refuses_old_tokens_read_only_documents_and_split_scalars)
{
    const QList<QVX_text_document_session*> sessions = open_all(
        {write(QStringLiteral("a.txt"), "h\xc3\xa9llo\n"), write(QStringLiteral("b.txt"), "fixed\n")});
    QVX_text_document_session& session = *sessions.at(0);
    QVX_text_document_session& locked = *sessions.at(1);
    locked.set_read_only(true);
    // Taken before the insertion below, which makes it the old token in the table.
    const QVariantMap old_token = token_of(session);
    insert_at_start(session, "x");
    const QString text = session.text();

    // After the insertion the bytes are x, h, the two bytes of the accented letter at 2 and 3, l,
    // l, o and the line feed, 8 in all. Offset 3 therefore starts inside the letter, 1 + 2 = 3
    // ends inside it, and 5 + 9 = 14 and 99 lie past the end.
    const struct {
        const char* name;
        QVariantMap arguments;
        const char* code;
    } refused[] = {
        {"an old token", edit(session, old_token, QStringLiteral("y")), "stale"},
        {"a read-only document", edit(locked, token_of(locked), QStringLiteral("y")), "read_only"},
        {"a range starting inside a scalar", edit(session, token_of(session), {}, std::pair{"3", "1"}),
         "invalid_offset"},
        {"a range ending inside a scalar", edit(session, token_of(session), {}, std::pair{"1", "2"}),
         "invalid_offset"},
        {"a range past the end", edit(session, token_of(session), {}, std::pair{"5", "9"}), "invalid_offset"},
        {"an offset past the end", edit(session, token_of(session), {}, std::pair{"99", "0"}),
         "invalid_offset"},
        {"an unknown handle",
         QVariantMap{{QStringLiteral("document_handle"), QStringLiteral("nobody:1")},
                     {QStringLiteral("expected_content_token"), old_token},
                     {QStringLiteral("source"), QString()}},
         "stale"},
    };
    for (const auto& c : refused) {
        const qvx::QVX_control_result result = call(QStringLiteral("replace_source"), c.arguments);
        EXPECT_EQ(result.error_code, QLatin1String(c.code)) << c.name;
        // The refusals other than stale share one message, and only their code tells them apart.
        if (result.error_code != QLatin1String("stale")) {
            EXPECT_EQ(result.message, QStringLiteral("The live document refused the source edit.")) << c.name;
        }
    }
    EXPECT_EQ(session.text(), text);
    EXPECT_EQ(locked.text(), QStringLiteral("fixed\n"));

    const QVariantMap replaced =
        answer(QStringLiteral("replace_source"),
               edit(session, token_of(session), QStringLiteral("\u00e8"), std::pair{"2", "2"}));
    EXPECT_EQ(session.text(), QStringLiteral("xh\u00e8llo\n"));
    // The returned token equals the one read after the edit, so a caller can base its next edit on
    // the answer. The edit changes only the live document, hence the dirty state.
    EXPECT_EQ(replaced, (QVariantMap{{QStringLiteral("document_handle"), handle_of(session)},
                                     {QStringLiteral("applied"), true},
                                     {QStringLiteral("changed"), true},
                                     {QStringLiteral("content_token"), token_of(session)},
                                     {QStringLiteral("persistence"), QStringLiteral("dirty")}}));
    // Without a range the final line feed is replaced as well.
    answer(QStringLiteral("replace_source"), edit(session, token_of(session), QStringLiteral("whole")));
    EXPECT_EQ(session.text(), QStringLiteral("whole"));
}

TEST_F(Text_control_edits_test, an_accept_function_refusing_everything_changes_nothing)
{
    QVX_text_document_session& session = *open_all({write(QStringLiteral("a.txt"), numbered_lines(3))}).at(0);
    // Stands for a receiver that cannot take any result. The refusal must leave no trace, so both
    // the text and the bookmarks are checked after the two calls.
    const auto refuse = [](const qvx::QVX_control_result&) { return false; };
    EXPECT_EQ(call(QStringLiteral("replace_source"), edit(session, token_of(session), QStringLiteral("gone")),
                   refuse)
                  .error_code,
              QStringLiteral("payload_too_large"));
    EXPECT_EQ(call(QStringLiteral("add_bookmark"), mark(session, 2), refuse).error_code,
              QStringLiteral("payload_too_large"));
    EXPECT_EQ(session.text(), QString::fromLatin1(numbered_lines(3)));
    EXPECT_TRUE(session.capture_bookmarks().isEmpty());
}

TEST_F(Text_control_edits_test, bookmarks_add_idempotently_and_refuse_lines_outside_the_document)
{
    QVX_text_document_session& session =
        *open_all({write(QStringLiteral("a.txt"), numbered_lines(10))}).at(0);
    const QVariantMap first = answer(QStringLiteral("add_bookmark"), mark(session, 4));
    EXPECT_TRUE(first.value(QStringLiteral("changed")).toBool());
    const QVariantMap again = answer(QStringLiteral("add_bookmark"), mark(session, 4));
    // The whole map is compared: adding the same bookmark again reports no change and keeps the
    // annotation revision.
    EXPECT_EQ(again,
              (QVariantMap{{QStringLiteral("changed"), false},
                           {QStringLiteral("annotation_revision"), first.value("annotation_revision")}}));
    EXPECT_EQ(session.capture_bookmarks(), QList<int>{4});

    const qvx::QVX_control_result outside = call(QStringLiteral("add_bookmark"), mark(session, 900));
    EXPECT_EQ(outside.error_code, QStringLiteral("invalid_line"));
    EXPECT_EQ(outside.message, QStringLiteral("The line is outside the current document."));

    QVariantMap old_token = mark(session, 4);
    insert_at_start(session, "x");
    EXPECT_EQ(call(QStringLiteral("remove_bookmark"), old_token).error_code, QStringLiteral("stale"));
    EXPECT_TRUE(answer(QStringLiteral("remove_bookmark"), mark(session, 4)).value("changed").toBool());
    EXPECT_TRUE(session.capture_bookmarks().isEmpty());
}

TEST_F(Text_control_edits_test, closed_bookmarks_change_by_path_and_identity_with_the_current_revision)
{
    const QString file = write(QStringLiteral("closed.txt"), numbered_lines(5));
    // No session is opened for this file, so the bookmark is added by path alone, without a handle
    // or a token.
    const QVariantMap added =
        answer(QStringLiteral("add_bookmark"), {{QStringLiteral("path"), file}, {QStringLiteral("line"), 3}});
    EXPECT_TRUE(added.value(QStringLiteral("changed")).toBool());
    const QString identity = manager->bookmark_identity_for_path(file);
    const QString revision = added.value(QStringLiteral("annotation_revision")).toString();
    // The revision is one too high, which shows that it has to match exactly: a number ahead of
    // the stored one is refused like an old one. The map is then reused with the right revision,
    // so nothing else differs between the refused and the accepted call.
    const QVariantMap removal{
        {QStringLiteral("identity"), identity},
        {QStringLiteral("line"), 3},
        {QStringLiteral("expected_annotation_revision"), QString::number(revision.toULongLong() + 1)}};
    EXPECT_EQ(call(QStringLiteral("remove_bookmark"), removal).error_code, QStringLiteral("stale"));
    QVariantMap current = removal;
    current.insert(QStringLiteral("expected_annotation_revision"), revision);
    EXPECT_TRUE(answer(QStringLiteral("remove_bookmark"), current).value(QStringLiteral("changed")).toBool());
    EXPECT_EQ(call(QStringLiteral("add_bookmark"),
                   {{QStringLiteral("identity"), QStringLiteral("nowhere:1")}, {QStringLiteral("line"), 1}})
                  .error_code,
              QStringLiteral("unknown_identity"));
}

}
}
