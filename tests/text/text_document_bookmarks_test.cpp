/*
 * Exercises line bookmarks through a real document manager, from opening files to reloading,
 * saving under another name and clicking in the margin. The manager answers file requests later
 * through signals; the fixture stores each answer by request id, and the helpers wait for it
 * there. Bookmark lines count from 1 while editor lines count from 0. Much of what is tested turns
 * on the snapshot of bookmarked lines: bookmark changes update it in place, but an edit that moves
 * lines outdates it until a refresh has run in the event loop.
 */
#include "filesystem_observation/service.h"
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_manager.h"

#include <QSignalSpy>

namespace text_test {
namespace {

std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

// The text ends with a line end, so the editor sees one line more than count: numbered_lines(9)
// has ten lines, the last one empty.
QByteArray numbered_lines(int count)
{
    QByteArray text;
    for (int i = 1; i <= count; ++i)
        text += "line " + QByteArray::number(i) + '\n';
    return text;
}

QList<int> lines_of(const QVariantMap& projection)
{
    QList<int> lines;
    for (const QVariant& line : projection.value(QStringLiteral("lines")).toList())
        lines.append(line.toInt());
    return lines;
}

class Bookmark_test : public Session_fixture {
protected:
    void SetUp() override
    {
        Session_fixture::SetUp();
        // Each test gets its own manager, with recovery data kept under the test's own directory.
        // Bookmarks are switched on before any document is opened; a manager without that step
        // refuses them, as a later test shows.
        manager = std::make_unique<QVX_text_document_manager>();
        manager->set_default_recovery_directory(path(QStringLiteral("recovery")));
        manager->set_bookmarks_enabled(true);
        ASSERT_TRUE(manager->bind_document_observation(observation_service(), {}));
        // All three kinds of answer go into one table, so wait_for() need not know which request
        // it is waiting for.
        for (auto signal : {&QVX_text_document_manager::text_document_open_ready,
                            &QVX_text_document_manager::text_view_reload_ready,
                            &QVX_text_document_manager::text_view_save_ready}) {
            QObject::connect(manager.get(), signal, [this](const QString& id, const QVariantMap& result) {
                answers.insert(id, result);
            });
        }
    }

    // Because answers are stored by id, one that arrived before this call is found at once. On a
    // timeout the test is marked failed but goes on with an empty map, so callers then read empty
    // values.
    QVariantMap wait_for(const QVariantMap& request)
    {
        const QString id = request.value(QStringLiteral("request_id")).toString();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answers.contains(id); }, 60000))
            << id.toStdString();
        return answers.value(id);
    }

    // Gives an empty id if the answer has none, for example after a timeout.
    QString open_view(const QString& file)
    {
        return wait_for(manager->request_text_document_open(file))
            .value(QStringLiteral("view_id"))
            .toString();
    }

    QVX_text_document_session* session(const QString& view) const
    {
        return manager->session_for_view_id(view);
    }

    static Quillpane_item* editor(QVX_text_document_session* session)
    {
        return session->document_buffer()->document_owner();
    }

    static QString code_of(const QVariantMap& answer)
    {
        return answer.value(QStringLiteral("error_code")).toString();
    }

    std::unique_ptr<QVX_text_document_manager> manager;
    QHash<QString, QVariantMap> answers;
};

TEST_F(Bookmark_test, setting_and_clearing_updates_a_current_snapshot_in_place)
{
    QVX_text_document_session* doc = session(open_view(write(QStringLiteral("a.txt"), numbered_lines(9))));
    ASSERT_TRUE(doc->bookmarks_enabled());
    ASSERT_TRUE(doc->bookmarks_adopted());
    EXPECT_EQ(doc->bookmark_identity(), QStringLiteral("file:") + path(QStringLiteral("a.txt")));

    EXPECT_EQ(code_of(doc->set_bookmark(0, true)), QStringLiteral("invalid_line"));
    // Nine line ends make ten lines, so 10 would be the last valid line and 11 is the first one
    // past it.
    EXPECT_EQ(code_of(doc->set_bookmark(11, true)), QStringLiteral("invalid_line"))
        << "ten lines with the last";

    QSignalSpy revisions(doc, &QVX_text_document_session::annotation_revision_changed);
    // Set out of order on purpose: the projection must come back sorted as 3, 7, 9, with one
    // revision step for each change.
    for (const int line : {7, 3, 9})
        EXPECT_TRUE(doc->set_bookmark(line, true).value(QStringLiteral("changed")).toBool());
    EXPECT_TRUE(doc->bookmark_snapshot_current()) << "published without a refresh";
    EXPECT_EQ(lines_of(doc->bookmark_projection()), (QList<int>{3, 7, 9}));
    EXPECT_EQ(revisions.count(), 3);

    const std::uint64_t revision = doc->annotation_revision();
    // Setting a bookmark that is already there succeeds but reports no change, and the revision
    // must stay put so that listeners are not woken for nothing.
    const QVariantMap again = doc->set_bookmark(7, true);
    EXPECT_TRUE(again.value(QStringLiteral("ok")).toBool());
    EXPECT_FALSE(again.value(QStringLiteral("changed")).toBool());
    EXPECT_EQ(doc->annotation_revision(), revision);

    EXPECT_TRUE(doc->set_bookmark(7, false).value(QStringLiteral("changed")).toBool());
    EXPECT_EQ(lines_of(doc->bookmark_projection()), (QList<int>{3, 9}));
    EXPECT_TRUE(doc->toggle_bookmark(5));
    EXPECT_TRUE(doc->has_bookmark(5));
    EXPECT_EQ(doc->capture_bookmarks(), (QList<int>{3, 5, 9}));
    EXPECT_EQ(editor(doc)->send(SCI_MARKERGET, 4), 1) << "marker 0 on the 0-based line";
}

TEST_F(Bookmark_test, refusals_while_bookmarks_are_unavailable)
{
    // This manager never has bookmarks enabled, unlike the one in the fixture.
    QVX_text_document_manager disabled;
    ASSERT_TRUE(disabled.bind_document_observation(observation_service(), {}));
    const QString id = disabled.open_text_document_from_text(QStringLiteral("a\nb\n"));
    QVX_text_document_session* plain = disabled.session_for_view_id(id);
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->bookmarks_enabled());
    EXPECT_EQ(plain->occurrence_source(), nullptr);
    EXPECT_EQ(code_of(plain->set_bookmark(1, true)), QStringLiteral("unavailable"));
    EXPECT_EQ(code_of(plain->query_bookmarks(1, 2, 10, 10)), QStringLiteral("unavailable"));
    EXPECT_TRUE(plain->capture_bookmarks().isEmpty());

    QVX_text_document_session* doc = session(open_view(write(QStringLiteral("a.txt"), numbered_lines(3))));
    // Closing save admission also blocks bookmark changes, though the document itself has them
    // enabled. Opening it again is enough to restore them.
    manager->set_text_save_admission(false);
    EXPECT_EQ(code_of(doc->set_bookmark(1, true)), QStringLiteral("unavailable"));
    manager->set_text_save_admission(true);
    EXPECT_TRUE(doc->set_bookmark(1, true).value(QStringLiteral("ok")).toBool());
}

TEST_F(Bookmark_test, paged_queries)
{
    QVX_text_document_session* doc = session(open_view(write(QStringLiteral("a.txt"), numbered_lines(20))));
    for (const int line : {3, 7, 9})
        doc->set_bookmark(line, true);
    // While the snapshot is current, queries are answered from it, so a budget of 0 still finds
    // everything and no line is scanned. With a limit of two, 3 and 7 are returned and next_line
    // is 9, where the next page starts; 0 means that nothing is left in the range.
    const struct {
        const char* name;
        int first, last, limit, budget;
        QList<int> lines;
        int next_line;
        const char* error;
    } current[] = {
        {"reversed range", 5, 4, 10, 100, {}, 0, "invalid_arguments"},
        {"no limit", 1, 4, 0, 100, {}, 0, "invalid_arguments"},
        {"negative budget", 1, 4, 10, -1, {}, 0, "invalid_arguments"},
        {"limit two", 1, 100, 2, 0, {3, 7}, 9, nullptr},
        {"limit five", 1, 100, 5, 0, {3, 7, 9}, 0, nullptr},
        {"window", 4, 8, 5, 0, {7}, 0, nullptr},
    };
    for (const auto& c : current) {
        SCOPED_TRACE(c.name);
        const QVariantMap answer = doc->query_bookmarks(c.first, c.last, c.limit, c.budget);
        if (c.error) {
            EXPECT_EQ(code_of(answer), QLatin1String(c.error));
            continue;
        }
        EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool());
        QList<int> lines;
        for (const QVariant& line : answer.value(QStringLiteral("lines")).toList())
            lines.append(line.toInt());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(answer.value(QStringLiteral("next_line")).toInt(), c.next_line);
        EXPECT_EQ(answer.value(QStringLiteral("scanned_lines")).toInt(), 0);
        EXPECT_EQ(answer.value(QStringLiteral("annotation_revision")).toString(),
                  QString::number(doc->annotation_revision()));
    }

    // The new first line moves the bookmarks to 4, 8 and 10 and outdates the snapshot. Queries now
    // have to scan lines, and the budget starts to matter.
    insert_at_start(*doc, "new\n");
    ASSERT_FALSE(doc->bookmark_snapshot_current());
    // With no budget the query still succeeds but makes no progress: next_line is the line it was
    // asked to start from. A caller that repeats it with the same budget would never finish.
    const QVariantMap unscanned = doc->query_bookmarks(1, 100, 10, 0);
    EXPECT_TRUE(unscanned.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(unscanned.value(QStringLiteral("lines")).toList().isEmpty());
    EXPECT_EQ(unscanned.value(QStringLiteral("next_line")).toInt(), 1);
    const QVariantMap scanned = doc->query_bookmarks(1, 100, 2, 5);
    EXPECT_EQ(scanned.value(QStringLiteral("lines")).toList(), (QVariantList{4}));
    EXPECT_EQ(scanned.value(QStringLiteral("next_line")).toInt(), 6) << "the budget of five lines ran out";
    EXPECT_EQ(scanned.value(QStringLiteral("scanned_lines")).toInt(), 5);
}

TEST_F(Bookmark_test, edits_and_adoption_keep_the_projection_true)
{
    QVX_text_document_session* doc = session(open_view(write(QStringLiteral("a.txt"), numbered_lines(99))));
    // Adopted lines are brought into the range of the document and duplicates are merged: 0
    // becomes 1, the two 2s become one, and 500 becomes 100, the last line of this text.
    doc->adopt_bookmarks({0, 2, 2, 500});
    EXPECT_EQ(doc->capture_bookmarks(), (QList<int>{1, 2, 100}));
    EXPECT_TRUE(doc->bookmark_snapshot_current());
    // The search includes both ends, and running from 2 down to 1 it meets 2 first. Between 3 and
    // 99 there is no bookmark, which gives 0, a value that is never a valid line.
    EXPECT_EQ(doc->adjacent_snapshot_bookmark(2, 1), 2);
    EXPECT_EQ(doc->adjacent_snapshot_bookmark(3, 100), 100);
    EXPECT_EQ(doc->adjacent_snapshot_bookmark(3, 99), 0);

    const std::uint64_t revision = doc->annotation_revision();
    // Position 3 lies inside the first line, which carries a bookmark, and the typed text has no
    // line end. Line numbers stay as they are, so neither snapshot nor revision may change.
    editor(doc)->send(SCI_GOTOPOS, 3);
    editor(doc)->sends(SCI_REPLACESEL, 0, "xyz");
    EXPECT_TRUE(doc->bookmark_snapshot_current()) << "typing inside a line moves no marker";
    EXPECT_EQ(doc->annotation_revision(), revision);

    // Two lines are added above everything, so 1, 2 and 100 become 3, 4 and 102. The projection
    // must call itself invalid until the refresh has run, rather than offer the old numbers.
    insert_at_start(*doc, "a\nb\n");
    EXPECT_FALSE(doc->bookmark_projection().value(QStringLiteral("valid")).toBool());
    EXPECT_GT(doc->annotation_revision(), revision);
    EXPECT_TRUE(sorvane::test::wait_until([&] { return doc->bookmark_snapshot_current(); }, 30000));
    EXPECT_EQ(lines_of(doc->bookmark_projection()), (QList<int>{3, 4, 102}));
}

TEST_F(Bookmark_test, bookmarks_survive_a_changed_reload_and_a_save_as)
{
    const QString file = write(QStringLiteral("a.txt"), numbered_lines(10));
    const QString view = open_view(file);
    QVX_text_document_session* doc = session(view);
    doc->set_bookmark(5, true);
    doc->set_bookmark(9, true);

    // The file changes on disk behind the open document. The bookmarks have to follow their text,
    // from 5 and 9 to 7 and 11, not keep their numbers.
    write(QStringLiteral("a.txt"), "top 1\ntop 2\n" + numbered_lines(10));
    const QVariantMap reloaded = wait_for(manager->request_text_view_reload(view));
    ASSERT_TRUE(reloaded.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(doc->capture_bookmarks(), (QList<int>{7, 11}));
    EXPECT_TRUE(doc->bookmark_snapshot_current());

    const QString target = path(QStringLiteral("b.txt"));
    // The callback takes the place of the file dialog and answers with the target path. It
    // captures target by reference, which holds because the wait ends before target goes out of
    // scope.
    const QVariantMap saved = wait_for(manager->request_text_view_save_as(view, [&](const QString&) {
        return QVX_File_picker_result{0, target};
    }));
    ASSERT_TRUE(saved.value(QStringLiteral("saved")).toBool());
    EXPECT_EQ(doc->capture_bookmarks(), (QList<int>{7, 11}));
    // The identity follows the file to its new path, while the bookmarks stay on their lines and
    // can still be changed.
    EXPECT_EQ(doc->bookmark_identity(), QStringLiteral("file:") + target);
    EXPECT_TRUE(doc->set_bookmark(1, true).value(QStringLiteral("ok")).toBool());
}

TEST_F(Bookmark_test, a_reveal_is_pending_only_for_the_active_view_until_anything_changes)
{
    const QString file = write(QStringLiteral("a.txt"), numbered_lines(10));
    const QString view = open_view(file);
    QVX_text_document_session* doc = session(view);
    // Opened without activation, so the first view stays the active one and the reveal requests
    // below are made for it.
    const QString second = manager->open_text_view(doc->document_id(), {{QStringLiteral("activate"), false}});
    ASSERT_FALSE(second.isEmpty());
    ASSERT_EQ(manager->active_view_id(), view);

    QSignalSpy requested(doc, &QVX_text_document_session::bookmark_reveal_requested);
    doc->request_bookmark_reveal(view, 4);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(doc->pending_bookmark_line(view), 4);
    EXPECT_EQ(doc->pending_bookmark_line(second), 0);
    doc->acknowledge_bookmark_reveal(view, 3);
    EXPECT_EQ(doc->pending_bookmark_line(view), 4) << "another line does not acknowledge";
    doc->acknowledge_bookmark_reveal(view, 4);
    EXPECT_EQ(doc->pending_bookmark_line(view), 0);

    // Each of the three changes below clears the pending reveal, so it has to be requested again
    // before the next one is tried.
    doc->request_bookmark_reveal(view, 4);
    append(*doc, "x");
    EXPECT_EQ(doc->pending_bookmark_line(view), 0) << "an edit outdates the reveal";
    doc->request_bookmark_reveal(view, 4);
    doc->set_bookmark(2, true);
    EXPECT_EQ(doc->pending_bookmark_line(view), 0) << "a bookmark change outdates the reveal";
    doc->request_bookmark_reveal(view, 4);
    manager->set_active_view(second);
    EXPECT_TRUE(doc->pending_bookmark_view_id().isEmpty()) << "another view became active";
}

TEST_F(Bookmark_test, a_click_in_the_bookmark_margin_of_a_view_toggles_its_line)
{
    const QString view = open_view(write(QStringLiteral("a.txt"), numbered_lines(5)));
    QVX_text_document_item item;
    item.set_session(session(view));
    item.set_view_id(view);
    // Emits the signal that a mouse click would cause, so no window or real pointer is needed. The
    // line counts from 0 and is turned into the position of its start, which is what the signal
    // carries.
    const auto click = [&item](int line, int margin) {
        Q_EMIT item.marginClicked(Scintilla::Position(item.send(SCI_POSITIONFROMLINE, line)),
                                  Scintilla::KeyMod::Norm, margin);
    };
    click(3, 2);
    EXPECT_EQ(session(view)->capture_bookmarks(), QList<int>{4});
    click(1, 1);
    EXPECT_EQ(session(view)->capture_bookmarks(), QList<int>{4}) << "the line-number margin toggles nothing";
    click(3, 2);
    EXPECT_TRUE(session(view)->capture_bookmarks().isEmpty());
}

}
}
