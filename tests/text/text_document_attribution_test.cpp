/*
 * Drives a text session through source attribution: a caller captures a snapshot of the document,
 * works out which change each line came from, and hands the result back to be shown in the editor
 * margin. The fixture opens a document whose view asks for attribution, and the tests read the
 * margin straight from the editor. Whether a result is accepted is known from the return value at
 * once, but the margin is filled and cleared later from the event loop, so tests wait before they
 * read it. The last test calls the label function alone, without a session.
 */
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/source_attribution.h"

#include <QSignalSpy>

namespace text_test {
namespace {

using qvx::text::Attribution_entry;
using qvx::text::Source_attribution;

class Attribution_test : public Session_fixture {
protected:
    // A document with twelve lines and a final line end, shown by one view that asks for attribution.
    std::unique_ptr<QVX_text_document_session> attributed(const QString& name = QStringLiteral("a.txt"))
    {
        QByteArray text;
        for (int i = 1; i <= 12; ++i)
            text += "line " + QByteArray::number(i) + '\n';
        auto doc = open(write(name, text));
        doc->add_view(QStringLiteral("view-1"));
        doc->set_source_attribution_enabled(true);
        // The last flag defers capturing while it is true, so it is false here to let tests take
        // snapshots right away.
        doc->set_source_attribution_view(&view, true, false);
        return doc;
    }

    // Lines 0 to 9 from one change, 10 and 11 from another, the empty last line from none.
    static Source_attribution two_blocks()
    {
        Source_attribution result;
        result.entries = {
            {QStringLiteral("change-a"), QStringLiteral("Alice"), QStringLiteral("first change")},
            {QString(), QStringLiteral("Bob"), QString()}};
        // There must be one index per editor line: ten zeros plus 1, 1 and -1 make 13, for twelve
        // lines and the empty one after the final line end. An index points into entries, and -1
        // means no entry.
        result.line_entries = QList<int>(10, 0) + QList<int>{1, 1, -1};
        // The id has no effect on the labels; it comes back as the second argument of the
        // activation signal, where a test checks it.
        result.request_id = 42;
        return result;
    }

    static QByteArray margin_text(QVX_text_document_session& doc, int line)
    {
        // Asks twice: without a buffer the message only returns the length, which sizes the array
        // that the second call fills. A line without margin text gives an empty array.
        Quillpane_item* item = doc.document_buffer()->document_owner();
        QByteArray text(int(item->send(SCI_MARGINGETTEXT, uptr_t(line), 0)), '\0');
        item->send(SCI_MARGINGETTEXT, uptr_t(line), reinterpret_cast<sptr_t>(text.data()));
        return text;
    }

    // The session is given this object's address, so it must outlive the session. It does, because
    // each test holds its session in a local variable that is destroyed before the fixture.
    QObject view;
};

TEST_F(Attribution_test, a_result_for_the_present_snapshot_labels_the_first_line_of_each_block)
{
    auto doc = attributed();
    ASSERT_TRUE(doc->source_attribution_requested());
    // Taken before the edit below, so that it describes a text the document no longer has.
    const auto stale = doc->capture_source_snapshot(1 << 20, 1000);
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->bytes, doc->encoded_document_bytes());
    EXPECT_EQ(stale->line_count, 13);

    append(*doc, "x");
    EXPECT_FALSE(doc->apply_source_attribution(*stale, two_blocks())) << "computed on an older text";
    EXPECT_FALSE(doc->source_attribution_failed()) << "a stale result is not a failure of the present source";

    const auto snapshot = doc->capture_source_snapshot(1 << 20, 1000);
    ASSERT_TRUE(snapshot);
    // Accepting a result does not show it yet: the session still counts as loading until the
    // margin has been written, hence the wait that follows.
    ASSERT_TRUE(doc->apply_source_attribution(*snapshot, two_blocks()));
    EXPECT_TRUE(doc->source_attribution_loading());
    ASSERT_TRUE(sorvane::test::wait_until([&] { return doc->source_attribution_applied(); }));
    EXPECT_FALSE(doc->source_attribution_loading());

    EXPECT_EQ(margin_text(*doc, 0), "Alice  first change");
    for (const int line : {1, 9, 11, 12})
        EXPECT_TRUE(margin_text(*doc, line).isEmpty()) << line;
    EXPECT_EQ(margin_text(*doc, 10), "Bob");
    EXPECT_EQ(doc->document_buffer()->document_owner()->send(SCI_MARGINGETSTYLE, 0), STYLE_LINENUMBER);
    ASSERT_NE(doc->source_attribution_entry(5), nullptr);
    EXPECT_EQ(doc->source_attribution_entry(5)->identity, QStringLiteral("change-a"));
    EXPECT_EQ(doc->source_attribution_label(5), "Alice  first change");
    EXPECT_EQ(doc->source_attribution_entry(12), nullptr);

    QSignalSpy activated(doc.get(), &QVX_text_document_session::source_attribution_activated);
    doc->activate_source_attribution(5);
    doc->activate_source_attribution(10);
    ASSERT_EQ(activated.count(), 1) << "an entry without identity is not interactive";
    EXPECT_EQ(activated.at(0).at(0).toString(), QStringLiteral("change-a"));
    EXPECT_EQ(activated.at(0).at(1).toULongLong(), 42u);

    append(*doc, "y");
    // The entries are dropped as soon as the text changes, while the old labels leave the margin
    // only after some turns of the event loop.
    EXPECT_EQ(doc->source_attribution_entry(5), nullptr);
    EXPECT_TRUE(sorvane::test::wait_until(
        [&] { return margin_text(*doc, 0).isEmpty() && margin_text(*doc, 10).isEmpty(); }));
}

TEST_F(Attribution_test, malformed_results_are_refused_and_mark_the_source_failed)
{
    auto doc = attributed();
    // Builds a result that is valid except for the one thing the callback changes, so a refusal
    // can have only that cause.
    const auto with = [](auto change) {
        Source_attribution result = two_blocks();
        change(result);
        return result;
    };
    // The bad values sit just outside the accepted range. With two entries the valid indexes are
    // -1, 0 and 1, so 2 and -2 are the nearest wrong ones.
    const struct {
        const char* name;
        Source_attribution result;
    } cases[] = {
        {"one line entry short", with([](Source_attribution& r) { r.line_entries.removeLast(); })},
        {"an index past the entries", with([](Source_attribution& r) { r.line_entries[3] = 2; })},
        {"an index below -1", with([](Source_attribution& r) { r.line_entries[3] = -2; })},
        {"an identity of 129 units",
         with([](Source_attribution& r) { r.entries[0].identity = QString(129, 'i'); })},
        {"a secondary of 1025 units",
         with([](Source_attribution& r) { r.entries[0].secondary = QString(1025, 's'); })},
        {"a status beside entries", with([](Source_attribution& r) { r.status = QStringLiteral("busy"); })},
        {"a status of 129 units", Source_attribution{{}, {}, 0, QString(129, 's')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto snapshot = doc->capture_source_snapshot(1 << 20, 1000);
        ASSERT_TRUE(snapshot);
        EXPECT_FALSE(doc->apply_source_attribution(*snapshot, c.result));
        EXPECT_TRUE(doc->source_attribution_failed());
        // The same snapshot is still usable after a refusal, and a good result clears the failed
        // state. This also makes each case start unfailed, so the check above cannot pass on what
        // an earlier case left behind.
        ASSERT_TRUE(doc->apply_source_attribution(*snapshot, two_blocks()));
        EXPECT_FALSE(doc->source_attribution_failed());
    }
    // Both limits are inclusive: a limit equal to the size is enough and one byte less is not. The
    // line limit of 12 fails because the empty last line counts as the thirteenth.
    const qint64 size = doc->document_bytes().size();
    EXPECT_FALSE(doc->capture_source_snapshot(size - 1, 1000)) << "over the byte limit";
    EXPECT_TRUE(doc->capture_source_snapshot(size, 1000));
    EXPECT_FALSE(doc->capture_source_snapshot(1 << 20, 12)) << "over the line limit";
}

TEST_F(Attribution_test, a_status_line_replaces_the_entries)
{
    auto doc = attributed();
    // The tab comes out as a space in the margin, since a status is made single-line like a label.
    doc->set_source_attribution_status(QStringLiteral("Blame\tis unavailable"));
    ASSERT_TRUE(sorvane::test::wait_until([&] { return doc->source_attribution_applied(); }));
    EXPECT_EQ(margin_text(*doc, 0), "Blame is unavailable");
    EXPECT_FALSE(doc->source_attribution_loading());
    EXPECT_EQ(doc->source_attribution_entry(0), nullptr);

    doc->set_source_attribution_loading(true);
    // An empty status ends the loading state and clears the margin, so a caller with nothing to
    // show must still send it.
    doc->set_source_attribution_status(QString());
    EXPECT_FALSE(doc->source_attribution_loading()) << "settled empty";
    EXPECT_TRUE(sorvane::test::wait_until([&] { return margin_text(*doc, 0).isEmpty(); }));
}

TEST_F(Attribution_test, demand_follows_views_rendering_and_the_switch)
{
    auto doc = attributed(QStringLiteral("notes.md"));
    QSignalSpy demand(doc.get(), &QVX_text_document_session::source_attribution_demand_changed);
    EXPECT_FALSE(doc->source_attribution_requested()) << "rendered Markdown asks for nothing";
    doc->set_render_markdown(false);
    EXPECT_TRUE(doc->source_attribution_requested());
    EXPECT_GE(demand.count(), 1);

    demand.clear();
    // Deferring keeps the request alive but makes capturing return nothing, and this one change is
    // signalled exactly once.
    doc->set_source_attribution_view(&view, true, true);
    EXPECT_TRUE(doc->source_attribution_deferred());
    EXPECT_FALSE(doc->capture_source_snapshot(1 << 20, 1000)) << "held back while a view defers";
    EXPECT_EQ(demand.count(), 1);
    doc->set_source_attribution_view(&view, true, false);

    demand.clear();
    doc->remove_view(QStringLiteral("view-1"));
    EXPECT_FALSE(doc->source_attribution_requested()) << "closing the last view drops demand";
    EXPECT_GE(demand.count(), 1);
}

TEST(Attribution_label, white_space_and_cuts)
{
    const QString thirty(30, 'b');
    const QString twenty_four(24, 'b');
    // Each cluster is one letter with five combining marks, six UTF-16 units in all. There are 24
    // of them, so the character limit alone would keep the whole string of 144 units.
    const QString composed = QString(QStringLiteral("e\u0301\u0302\u0303\u0304\u0305")).repeated(24);
    // A secondary text is cut after 24 characters or before it passes 128 units, whichever comes
    // first, and cuts fall between clusters. For the composed text 21 clusters take 126 units and
    // a 22nd would need 132, so 21 remain, followed by an ellipsis.
    const struct {
        const char* name;
        Attribution_entry entry;
        QString expected;
    } cases[] = {
        {"primary only", {{}, QStringLiteral("a\tb\nc\u00a0d\u2003e"), {}}, QStringLiteral("a b c d e")},
        {"thirty characters cut after 24",
         {{}, QStringLiteral("p"), thirty},
         QStringLiteral("p  ") + twenty_four + QChar(0x2026)},
        {"exactly 24 kept", {{}, QStringLiteral("p"), twenty_four}, QStringLiteral("p  ") + twenty_four},
        {"clusters of six units stop within 128 units",
         {{}, QStringLiteral("p"), composed},
         QStringLiteral("p  ") + composed.left(21 * 6) + QChar(0x2026)},
        {"secondary made single-line",
         {{}, QStringLiteral("p"), QStringLiteral("x\ry")},
         QStringLiteral("p  x y")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QString::fromUtf8(qvx::text::attribution_label(c.entry)), c.expected);
    }
}

}
}
