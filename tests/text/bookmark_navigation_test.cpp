/*
 * A walk looks for the next bookmark from a given line, first in the active view's document and
 * then around the other open documents. It runs from the event loop in slices of limited size, and
 * an observer records how many steps each slice took. Tests start a walk with navigate_bookmark(),
 * wait for the manager to ask for a view to be presented, and read the line found from that view's
 * session. Changes made between the start and the first slice show what cancels a walk.
 */
#include "tests/text/manager_fixture.h"

#include <QSignalSpy>
#include <QTimer>

namespace text_test {
namespace {

// Like its lines, the text ends in a newline, so the editor has one more, empty line after the
// last numbered one.
QString numbered_text(int count)
{
    QString text;
    for (int line = 1; line <= count; ++line)
        text += QStringLiteral("line %1\n").arg(line);
    return text;
}

// Untitled documents of 20 lines whose bookmarks are placed directly in their editors.
class Bookmark_navigation_test : public Manager_fixture {
protected:
    void SetUp() override
    {
        Manager_fixture::SetUp();
        manager->set_bookmarks_enabled(true);
        // Collects the step count of each slice. Opening documents and earlier walks share this
        // list, so tests that add it up clear it just before their own walk.
        manager->set_bookmark_navigation_observer([this](int steps) { slices.append(steps); });
    }

    // Returns the new document's view.
    QString document(const QList<int>& bookmarks)
    {
        const QString view = manager->open_text_document_from_text(numbered_text(20));
        // Bookmarks are handed straight to the session, which keeps files and the closed catalogue
        // out of these tests.
        manager->session_for_view_id(view)->adopt_bookmarks(bookmarks);
        return view;
    }

    QVX_text_document_session* session(const QString& view) const
    {
        return manager->session_for_view_id(view);
    }

    // Starts a walk from the active view and waits until it revealed a line or ended.
    std::pair<QString, int> walk(int line, bool forward)
    {
        const QString view = manager->active_view_id();
        QSignalSpy presented(manager.get(), &QVX_text_document_manager::text_view_presentation_requested);
        if (!session(view)->navigate_bookmark(view, line, forward))
            return {QStringLiteral("refused"), 0};
        // wait() counts signals that arrive after it starts. It therefore relies on the walk
        // running from the event loop and not inside navigate_bookmark().
        if (!presented.wait(30000))
            return {QStringLiteral("nothing"), 0};
        const QString shown = presented.value(0).value(0).toString();
        // The walk may end in another document, so the line is asked of the session behind the
        // view that was shown, not of the starting one.
        return {shown, session(shown)->pending_bookmark_line(shown)};
    }

    // Lets every slice queued so far run: a later zero-delay timer fires after them.
    static void settle()
    {
        // A fatal assertion in here leaves just this function, which is why the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE.
        bool reached = false;
        QTimer::singleShot(0, [&] { reached = true; });
        ASSERT_TRUE(sorvane::test::wait_until([&] { return reached; }, 30000));
    }

    QList<int> slices;
};

TEST_F(Bookmark_navigation_test, walks_forward_backward_and_around_the_open_documents)
{
    const QString first = document({3, 12});
    const QString second = document({5});
    manager->set_active_view(first);

    EXPECT_EQ(walk(10, true), std::pair(first, 12));
    EXPECT_EQ(walk(12, true), std::pair(second, 5)) << "the next document, in its own view";
    EXPECT_EQ(manager->active_view_id(), second);
    EXPECT_EQ(walk(5, true), std::pair(first, 3)) << "around the end to the first document";
    EXPECT_EQ(walk(1, false), std::pair(second, 5)) << "backward from the first line";
}

TEST_F(Bookmark_navigation_test, a_single_bookmark_on_the_starting_line_is_found_after_the_wrap)
{
    const QString only = document({7});
    manager->set_active_view(only);
    // The starting line does not count at first, or a repeated command would stay put even with
    // other bookmarks around. It is found once the walk has come back to its own document.
    EXPECT_EQ(walk(7, true), std::pair(only, 7));
    EXPECT_EQ(walk(7, false), std::pair(only, 7));
}

TEST_F(Bookmark_navigation_test, refusals_leave_the_running_walk_alone)
{
    const QString first = document({3});
    const QString second = document({});
    manager->set_active_view(first);
    // Lines count from 1, so 0 is refused.
    EXPECT_FALSE(session(first)->navigate_bookmark(first, 0, true));
    EXPECT_FALSE(session(second)->navigate_bookmark(second, 4, true)) << "not the active view";
    EXPECT_EQ(walk(5, true), std::pair(first, 3));
}

TEST_F(Bookmark_navigation_test, two_views_of_a_document_are_visited_once_and_empty_documents_are_skipped)
{
    const QString first = document({3});
    const QString again = manager->open_text_view(session(first)->document_id());
    ASSERT_FALSE(again.isEmpty());
    document({});
    manager->set_active_view(first);
    slices.clear();
    EXPECT_EQ(walk(5, true), std::pair(first, 3));
    int steps = 0;
    for (const int slice : std::as_const(slices))
        steps += slice;
    // Documents are counted, not views: a separate visit for the second view of the first document
    // would make this 4.
    EXPECT_EQ(steps, 3) << "the first document, the empty one skipped, the first once more";
}

TEST_F(Bookmark_navigation_test, an_active_view_change_a_view_opened_or_closed_or_an_edit_cancels_the_walk)
{
    const QString first = document({3});
    const QString second = document({});
    const QString third = document({9});
    const QVariantMap in_background{{QStringLiteral("activate"), false}};
    // Opened without being activated, so that one case can close a view that is not the active
    // one.
    const QString spare = manager->open_text_view(session(second)->document_id(), in_background);
    ASSERT_FALSE(spare.isEmpty());
    using Disturbance = std::function<void()>;
    // The cases run in order on the same documents. The spare view exists once, so its case cannot
    // be repeated.
    const std::pair<const char*, Disturbance> cases[] = {
        {"another active view", [&] { manager->set_active_view(second); }},
        {"a view opened in the background",
         [&] {
             ASSERT_FALSE(manager->open_text_view(session(second)->document_id(), in_background).isEmpty());
         }},
        {"a view closed", [&] { ASSERT_TRUE(manager->close_text_view(spare)); }},
        {"an edit in a listed document", [&] { append(*session(third), "typed"); }},
        {"a bookmark toggled",
         [&] {
             session(third)->adopt_bookmarks({9, 10});
         }},
    };
    for (const auto& [name, disturb] : cases) {
        SCOPED_TRACE(name);
        // An earlier case may have made another view active, and a walk is refused unless it
        // starts from the active one.
        manager->set_active_view(first);
        QSignalSpy presented(manager.get(), &QVX_text_document_manager::text_view_presentation_requested);
        ASSERT_TRUE(session(first)->navigate_bookmark(first, 5, true));
        // Runs before control returns to the event loop, so the walk has started but no slice has
        // run yet.
        disturb();
        ASSERT_NO_FATAL_FAILURE(settle());
        EXPECT_TRUE(presented.isEmpty());
        EXPECT_EQ(session(third)->pending_bookmark_line(third), 0);
    }
}

TEST_F(Bookmark_navigation_test, a_slice_takes_at_most_64_steps)
{
    const QString first = document({2});
    for (int i = 0; i < 150; ++i)
        document({});
    // Opening the other documents moved the active view away from the first.
    manager->set_active_view(first);
    slices.clear();
    EXPECT_EQ(walk(10, true), std::pair(first, 2));
    ASSERT_GE(slices.size(), 3);
    int steps = 0;
    for (const int slice : std::as_const(slices)) {
        EXPECT_LE(slice, 64);
        steps += slice;
    }
    // 151 documents plus the second visit to the first make 152. At 64 per slice that needs at
    // least three, for example 64 + 64 + 24.
    EXPECT_EQ(steps, 152) << "every document once, the first twice";
}

}
}
