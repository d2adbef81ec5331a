/*
 * Checks how document text is read in byte windows through direct calls to the provider. Offsets,
 * lengths and limits count UTF-8 bytes, and a page stops before a scalar that would not fit whole.
 * A reader starts at offset 0, then passes on the returned offset and content token; an edit in
 * between makes that token stale. Further tests cover the lifetime of handles, replies that must
 * shrink to be accepted, and the conditions that stop a call before it reaches a document.
 */
#include "tests/text/text_document_control_fixture.h"

#include <QRegularExpression>

#include <random>

namespace text_test {
namespace {

using qvx::QVX_control_result;

class Text_document_control_source_test : public Control_fixture {
protected:
    // Offsets travel as decimal strings while the window size is a plain integer. An empty token
    // is left out of the arguments altogether, which is how a first page is requested.
    QVX_control_result read(const QVX_text_document_session& session, quint64 offset, int max_bytes,
                            const QVariantMap& token = {})
    {
        QVariantMap arguments{{"document_handle", handle(session)},
                              {"byte_offset", QString::number(offset)},
                              {"max_bytes", max_bytes}};
        if (!token.isEmpty())
            arguments.insert("expected_content_token", token);
        return execute("read_source", arguments);
    }

    static QVariantMap token_of(const QVX_control_result& result)
    {
        return result.payload.toMap().value("content_token").toMap();
    }

    static QByteArray source_of(const QVX_control_result& result)
    {
        // Encoding back to UTF-8 makes sizes comparable with byte offsets; the length of a QString
        // counts UTF-16 units instead.
        return result.payload.toMap().value("source").toString().toUtf8();
    }

    // The token a read from offset 0 hands out, to address later offsets.
    QVariantMap current_token(const QVX_text_document_session& session)
    {
        const QVX_control_result first = read(session, 0, 4);
        // Uses EXPECT because a GoogleTest ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(first.ok) << first.error_code.toStdString();
        return token_of(first);
    }
};

TEST_F(Text_document_control_source_test, windows_end_on_scalar_boundaries_and_refuse_broken_ones)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        quint64 offset;
        int max_bytes;
        const char* code; // empty: success with the expected source
        QByteArray source;
        bool complete;
    };
    const QByteArray euro = "\xe2\x82\xac";
    const QByteArray e_acute = "\xc3\xa9";
    const QByteArray grin = "\xf0\x9f\x98\x80";
    // In the first row the scalars end at bytes 3 and 5, so a 4-byte window stops at 3 with more
    // to come. In the second row 4 bytes fit exactly. Offset 2 in the fourth row falls inside the
    // 2-byte scalar that starts at 1. Offset 3 of "abc" is a valid, empty and complete read, while
    // offset 4 is refused.
    const Case cases[] = {
        {"a 3-byte then a 2-byte scalar in 4 bytes", euro + e_acute + "x", 0, 4, "", euro, false},
        {"a 4-byte scalar in 4 bytes", grin + "x", 0, 4, "", grin, false},
        {"the rest of a document", euro + e_acute, 3, 4096, "", e_acute, true},
        {"the second byte of a 2-byte scalar", "a" + e_acute + "b", 2, 4, "invalid_utf8", {}, false},
        {"offset equal to the length", "abc", 3, 4, "", "", true},
        {"one byte past the length", "abc", 4, 4, "invalid_offset", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVX_text_document_session* session = open_bytes(QString::fromLatin1(c.what) + ".txt", c.bytes);
        ASSERT_NE(session, nullptr);
        // The token is taken just before the read, with no edit in between, so a refusal can only
        // come from the offset or the bytes.
        const QVX_control_result result = read(*session, c.offset, c.max_bytes, current_token(*session));
        EXPECT_EQ(result.error_code, QString::fromLatin1(c.code));
        // A refused read carries no payload at all, so the remaining checks would have nothing to
        // look at.
        if (!result.ok) {
            EXPECT_TRUE(result.payload.isNull());
            continue;
        }
        const QVariantMap payload = result.payload.toMap();
        EXPECT_EQ(source_of(result), c.source);
        EXPECT_EQ(payload.value("byte_offset"), QString::number(c.offset));
        // The next offset follows from the bytes returned, not from the window asked for: 0 + 3 in
        // the first row, although 4 were allowed.
        EXPECT_EQ(payload.value("next_byte_offset"), QString::number(c.offset + quint64(c.source.size())));
        EXPECT_EQ(payload.value("byte_length"), QString::number(c.bytes.size()));
        EXPECT_EQ(payload.value("complete"), c.complete);
        EXPECT_EQ(payload.value("document_handle"), handle(*session));
        ASSERT_TRUE(manager->close_text_document(session->document_id()));
    }
}

TEST_F(Text_document_control_source_test, a_document_ending_in_a_cut_scalar_fails_once_a_window_reaches_it)
{
    QVX_text_document_session* session = open_bytes("cut.txt", "abcdef");
    ASSERT_NE(session, nullptr);
    // Adds the first two bytes of a 3-byte scalar, which makes the document 8 bytes long with the
    // broken part at 6 and 7.
    append(*session, "\xe2\x82");
    const QVariantMap token = current_token(*session);
    // The window covers bytes 0 to 5 and stops just short of the broken part, so the valid text is
    // still readable.
    EXPECT_EQ(source_of(read(*session, 0, 6, token)), "abcdef");
    // One byte more touches the broken scalar, and the whole read fails. It is not shortened to
    // the six good bytes, as it would be for a complete scalar that merely crosses the end of the
    // window.
    EXPECT_EQ(read(*session, 0, 7, token).error_code, "invalid_utf8");
    // Covers bytes 4 to 7: two good bytes in front do not rescue the read.
    EXPECT_EQ(read(*session, 4, 4, token).error_code, "invalid_utf8");
    EXPECT_EQ(read(*session, 6, 4096, token).error_code, "invalid_utf8");
    // Offset 7 is a continuation byte, so here the start itself is invalid. The code is the same
    // as for a window that runs into the broken part.
    const QVX_control_result refused = read(*session, 7, 4, token);
    EXPECT_EQ(refused.error_code, "invalid_utf8");
    EXPECT_EQ(refused.message, "The requested source range is not valid UTF-8 at that offset.");
}

TEST_F(Text_document_control_source_test, an_empty_document_reads_as_empty_and_complete)
{
    QVX_text_document_session* session = open_bytes("empty.txt", {});
    ASSERT_NE(session, nullptr);
    // No token is needed for this first page. Offset 0 is also the length, so the page is complete
    // at once and a paging loop ends after one call.
    const QVX_control_result result = read(*session, 0, 4096);
    ASSERT_TRUE(result.ok);
    const QVariantMap payload = result.payload.toMap();
    EXPECT_EQ(payload.value("source"), "");
    EXPECT_EQ(payload.value("byte_length"), "0");
    EXPECT_EQ(payload.value("next_byte_offset"), "0");
    EXPECT_EQ(payload.value("complete"), true);
}

// Builds a text from `scalars` random picks out of the pool. Entries take one to four bytes, so
// window ends often fall inside a scalar. The CR LF entry adds two characters for one pick, which
// means `scalars` is not an exact character count. Quotes, backslashes and control characters need
// escaping in JSON and make the reply longer than its source.
QByteArray multilingual_text(std::mt19937& random, int scalars)
{
    static const char* const pool[] = {"a",
                                       "Z",
                                       " ",
                                       "\n",
                                       "\r\n",
                                       "\t",
                                       "\xc3\xa9",
                                       "\xc3\x9f",
                                       "\xce\xbb",
                                       "\xd0\x96",
                                       "\xe4\xb8\xad",
                                       "\xe6\x96\x87",
                                       "\xe2\x82\xac",
                                       "\xcc\x81",
                                       "\xf0\x9f\x98\x80",
                                       "\xf0\x90\x8d\x88",
                                       "\"",
                                       "\\",
                                       "<"};
    // Both bounds are inclusive, hence the minus one.
    std::uniform_int_distribution<int> pick(0, int(std::size(pool)) - 1);
    QByteArray text;
    for (int i = 0; i < scalars; ++i)
        text += pool[pick(random)];
    return text;
}

TEST_F(Text_document_control_source_test, paging_random_multilingual_texts_rebuilds_the_editor_bytes)
{
    // The fixed seed repeats the same texts and windows on each run, so a failure can be
    // reproduced with the same standard library.
    std::mt19937 random(20261216);
    // The lower bound of 4 holds the longest UTF-8 scalar, so every page can advance by at least
    // one.
    std::uniform_int_distribution<int> window(4, 4096);
    for (int document = 0; document < 6; ++document) {
        SCOPED_TRACE(document);
        // Zero is a possible draw and gives an empty document, whose first page must already be
        // complete.
        const int scalars = std::uniform_int_distribution<int>(0, 9000)(random);
        QVX_text_document_session* session =
            open_bytes(QStringLiteral("doc%1.txt").arg(document), multilingual_text(random, scalars));
        ASSERT_NE(session, nullptr);
        // The reference is what the session holds, not the generated text, so the test does not
        // depend on how opening treats line endings.
        const QByteArray expected = session->document_bytes();
        QByteArray rebuilt;
        QVariantMap token;
        quint64 offset = 0;
        // The first page goes out without a token. Each later one uses the offset and the token of
        // the page before it.
        for (bool complete = false; !complete;) {
            const int max_bytes = window(random);
            const QVX_control_result page = read(*session, offset, max_bytes, token);
            ASSERT_TRUE(page.ok) << page.error_code.toStdString() << " at " << offset;
            EXPECT_LE(envelope_size(page), 32768);
            const QVariantMap payload = page.payload.toMap();
            const QByteArray bytes = source_of(page);
            EXPECT_LE(bytes.size(), max_bytes);
            EXPECT_EQ(payload.value("next_byte_offset"), QString::number(offset + quint64(bytes.size())));
            EXPECT_EQ(payload.value("byte_length"), QString::number(expected.size()));
            complete = payload.value("complete").toBool();
            // An empty page that is not complete would leave the offset where it was and make this
            // loop endless, so the test stops here.
            ASSERT_TRUE(complete || !bytes.isEmpty()) << "no progress at " << offset;
            rebuilt += bytes;
            offset = payload.value("next_byte_offset").toString().toULongLong();
            token = token_of(page);
        }
        EXPECT_EQ(rebuilt, expected);
    }
}

TEST_F(Text_document_control_source_test, an_edit_or_another_binding_between_pages_makes_the_next_page_stale)
{
    QVX_text_document_session* session = open_bytes("edited.txt", QByteArray(100, 'x'));
    ASSERT_NE(session, nullptr);
    const QVX_control_result first = read(*session, 0, 10);
    ASSERT_TRUE(first.ok);
    QVariantMap token = token_of(first);
    EXPECT_TRUE(read(*session, 10, 10, token).ok);

    QVariantMap rebound = token;
    // Revisions are decimal strings, so the value is parsed, raised by one and written back. The
    // content revision stays as it was, which shows that a different binding alone is enough for
    // `stale`.
    rebound.insert("binding_revision",
                   QString::number(token.value("binding_revision").toString().toULongLong() + 1));
    const QVX_control_result other_binding = read(*session, 10, 10, rebound);
    EXPECT_EQ(other_binding.error_code, "stale");
    EXPECT_EQ(other_binding.message, "The document or bookmark page changed; fetch it again.");

    append(*session, "typed");
    // Bytes 10 to 19 are the same as before, because the text was added at the end. The token
    // covers the whole document, so the read is refused anyway.
    EXPECT_EQ(read(*session, 10, 10, token).error_code, "stale");
    const QVX_control_result fresh = read(*session, 0, 10);
    ASSERT_TRUE(fresh.ok);
    EXPECT_NE(token_of(fresh), token);
    EXPECT_TRUE(read(*session, 10, 10, token_of(fresh)).ok);
}

TEST_F(Text_document_control_source_test, handles_are_stable_per_session_and_never_reused)
{
    QVX_text_document_session* first = open_bytes("one.txt", "1");
    QVX_text_document_session* second = open_bytes("two.txt", "2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(control->document_handle_for_view("no-such-view"), QString());

    const QString one = handle(*first);
    EXPECT_EQ(handle(*first), one);
    const QString two = handle(*second);
    // A handle is a UUID-shaped prefix, a colon and a decimal serial. The prefix is shared by the
    // handles of one provider and differs between providers, so equal serials from two providers
    // do not collide.
    const QRegularExpression shape("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}:([0-9]+)$");
    // The unknown view made no handle: the serials start at 1.
    EXPECT_EQ(shape.match(one).captured(1), "1");
    EXPECT_EQ(shape.match(two).captured(1), "2");
    EXPECT_EQ(one.section(':', 0, 0), two.section(':', 0, 0));

    QVX_text_document_control other(manager.get());
    const QString elsewhere = other.document_handle_for_view(first->view_ids().value(0));
    EXPECT_TRUE(shape.match(elsewhere).hasMatch());
    EXPECT_NE(elsewhere.section(':', 0, 0), one.section(':', 0, 0));

    // A QPointer turns null when its object is destroyed. Checking it proves that the session is
    // really gone before the old handle is tried.
    QPointer<QVX_text_document_session> closing = first;
    ASSERT_TRUE(manager->close_text_document(first->document_id()));
    run_deferred_deletes();
    ASSERT_TRUE(closing.isNull());
    // Uses the saved string, because asking for the handle again would go through the destroyed
    // session.
    EXPECT_EQ(execute("read_source", {{"document_handle", one}}).error_code, "stale");

    QVX_text_document_session* reopened = open_bytes("one.txt", "1");
    ASSERT_NE(reopened, nullptr);
    // The same file opened again is a new session and gets serial 3. Number 1 is not handed out
    // again, so an old handle cannot silently reach the new session.
    const QString three = handle(*reopened);
    EXPECT_EQ(shape.match(three).captured(1), "3");
    EXPECT_TRUE(execute("read_source", {{"document_handle", three}}).ok);
    EXPECT_EQ(execute("read_source", {{"document_handle", one}}).error_code, "stale");
}

TEST_F(Text_document_control_source_test, refused_or_oversized_replies_shrink_on_scalar_boundaries)
{
    const QByteArray euro = "\xe2\x82\xac";
    QVX_text_document_session* session = open_bytes("wide.txt", euro.repeated(2000));
    ASSERT_NE(session, nullptr);
    const QVariantMap arguments{{"document_handle", handle(*session)}};
    // Stands in for a caller with a small reply limit. A result without a source counts as 0 bytes
    // and is accepted.
    const auto short_sources = [](const QVX_control_result& result) {
        return result.payload.toMap().value("source").toString().toUtf8().size() <= 100;
    };
    // The document has 2000 × 3 = 6000 bytes and must come down to 100 or fewer. Whole scalars
    // allow 99 at the most; the checks accept any non-empty multiple of 3, so they do not fix how
    // the provider shrinks its reply.
    const QVX_control_result shrunk = execute("read_source", arguments, short_sources);
    ASSERT_TRUE(shrunk.ok);
    const QByteArray bytes = source_of(shrunk);
    EXPECT_FALSE(bytes.isEmpty());
    EXPECT_EQ(bytes.size() % 3, 0);
    EXPECT_EQ(bytes, euro.repeated(bytes.size() / 3));
    EXPECT_EQ(shrunk.payload.toMap().value("next_byte_offset"), QString::number(bytes.size()));
    EXPECT_EQ(shrunk.payload.toMap().value("complete"), false);

    const QByteArray before = session->document_bytes();
    // When even the smallest reply is refused, the call ends with an error that is returned
    // despite the refusing callback.
    const QVX_control_result refused =
        execute("read_source", arguments, [](const QVX_control_result&) { return false; });
    EXPECT_EQ(refused.error_code, "payload_too_large");
    EXPECT_EQ(refused.message, "The next text-document result does not fit the reply limit.");
    EXPECT_EQ(session->document_bytes(), before);
}

TEST_F(Text_document_control_source_test, calls_answer_unavailable_or_expired_before_touching_documents)
{
    QVX_text_document_session* session = open_bytes("gate.txt", "text");
    ASSERT_NE(session, nullptr);
    const QVariantMap arguments{{"document_handle", handle(*session)}};

    // The deadline is the current moment, so it has already passed when the provider compares it
    // with the clock.
    const QVX_control_result late =
        control->execute("read_source", arguments, std::chrono::steady_clock::now(), accept_all);
    EXPECT_EQ(late.error_code, "deadline_expired");
    // Action names are matched with regard to case.
    EXPECT_EQ(execute("Read_source", arguments).error_code, "unknown_action");

    // Without a bookmark catalogue the bookmark actions are unavailable, the source ones still work.
    manager->restore_bookmark_capability(QJsonValue(5));
    ASSERT_FALSE(manager->bookmarks_available());
    EXPECT_TRUE(execute("read_source", arguments).ok);
    EXPECT_EQ(execute("list_bookmarks", {}).error_code, "unavailable");
    EXPECT_EQ(execute("add_bookmark", {{"identity", "x"}, {"line", 1}}).error_code, "unavailable");

    manager->set_text_save_admission(false);
    // Switching save admission off closes reading as well, not just changes. It is switched on
    // again below so that the last check has only one possible cause.
    const QVX_control_result closed = execute("read_source", arguments);
    EXPECT_EQ(closed.error_code, "unavailable");
    EXPECT_EQ(closed.message, "Text-document control is unavailable.");
    manager->set_text_save_admission(true);

    // The provider outlives its manager here and has to answer without it. The arguments were
    // built earlier, while the session still existed.
    manager.reset();
    EXPECT_EQ(execute("read_source", arguments).error_code, "unavailable");
}

}
}
