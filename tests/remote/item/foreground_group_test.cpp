// The worker processes a window shows: counted per window, handed to the backend at every change of the set
// or of the native surface, and withdrawn with the window.

#include "remote/qvx_foreground_ui_process_group.h"
#include "tests/remote/item/item_fixture.h"

#include <QPlatformSurfaceEvent>

#include <gtest/gtest.h>

#include <string>

namespace qvx::remote_test {
namespace {

using Ids = std::vector<std::uint64_t>;

// Kept apart from the backend, which the group owns and destroys, so that the calls can still be
// read after the group is gone.
struct Backend_log {
    std::vector<std::string> calls;
};

// Turns each call into a line of text and answers updates with a fixed status, so a test can
// compare whole call sequences. With a surface and the ids 3 and 5 the line is "update surface 3
// 5"; an empty set without a surface gives just "update".
class Recording_backend : public Foreground_ui_process_group_backend {
public:
    Recording_backend(Backend_log& log, int status) : m_log(log), m_status(status) {}
    int update(QQuickWindow*, bool native_surface_exists, const Ids& ids) override
    {
        std::string call = native_surface_exists ? "update surface" : "update";
        for (const std::uint64_t id : ids)
            call += " " + std::to_string(id);
        m_log.calls.push_back(call);
        return m_status;
    }
    // The null window is told apart because a group that outlives its window's own destruction
    // must not pass on a dead pointer.
    void clear(QQuickWindow* window) override { m_log.calls.push_back(window ? "clear" : "clear without window"); }

private:
    Backend_log& m_log;
    int m_status;
};

// A window's group is made on demand and found again on later calls, so that several users of one
// window share a single count. A null window has no group.
TEST(remote_item_foreground_group, one_group_per_window)
{
    QQuickWindow first;
    QQuickWindow second;
    QVX_Foreground_ui_process_group* group = QVX_Foreground_ui_process_group::for_window(&first);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(QVX_Foreground_ui_process_group::for_window(&first), group);
    EXPECT_NE(QVX_Foreground_ui_process_group::for_window(&second), group);
    EXPECT_EQ(QVX_Foreground_ui_process_group::for_window(nullptr), nullptr);
}

TEST(remote_item_foreground_group, each_change_of_the_set_reaches_the_backend)
{
    struct Step {
        const char* name;
        // A member pointer lets one table drive both adding and removing.
        void (QVX_Foreground_ui_process_group::*act)(std::uint64_t);
        std::uint64_t id;
        Ids ids;
        std::vector<std::string> applied_calls;
        std::vector<std::string> refused_calls;
    };
    using G = QVX_Foreground_ui_process_group;
    // Each step builds on the set the previous one left, so the order of the rows matters. Process
    // 5 is added twice and leaves only at its second removal; the backend hears of changes to the
    // set, not of changes to the count. Process 0 and a removal without an addition are ignored,
    // and the ids come in ascending order.
    const Step steps[] = {
        {"add 5", &G::add_process, 5, {5}, {"update 5"}, {"update 5"}},
        {"add 5 again", &G::add_process, 5, {5}, {}, {}},
        {"add 0", &G::add_process, 0, {5}, {}, {}},
        {"add 3", &G::add_process, 3, {3, 5}, {"update 3 5"}, {"update 3 5"}},
        {"remove 5 once", &G::remove_process, 5, {3, 5}, {}, {}},
        {"remove 9, never added", &G::remove_process, 9, {3, 5}, {}, {}},
        {"remove 5 again", &G::remove_process, 5, {3}, {"update 3"}, {"update 3"}},
        {"remove 3", &G::remove_process, 3, {}, {"update"}, {"update"}},
    };
    // A backend that applies the set, and one that cannot (as on this platform): both hear every change.
    for (const int status : {0, 2}) {
        SCOPED_TRACE(status);
        Backend_log log;
        QQuickWindow window;
        // Declared after the log and the window, so it is destroyed first and both still exist
        // when it withdraws its set.
        QVX_Foreground_ui_process_group group(&window, std::make_unique<Recording_backend>(log, status), false);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            // Emptied before each step, so that a row lists only the calls of its own step.
            log.calls.clear();
            (group.*step.act)(step.id);
            EXPECT_EQ(group.process_ids(), step.ids);
            EXPECT_EQ(log.calls, status == 0 ? step.applied_calls : step.refused_calls);
        }
        // Nothing changed: an applied set is not handed over again, a refused one is.
        log.calls.clear();
        group.synchronize();
        EXPECT_EQ(log.calls.size(), status == 0 ? 0u : 1u);
    }
}

TEST(remote_item_foreground_group, the_native_surface_and_the_window_going_away)
{
    Backend_log log;
    auto window = std::make_unique<QQuickWindow>();
    // Not deleted by the test: the window takes the group with it, and a second delete would be an
    // error.
    auto* group = new QVX_Foreground_ui_process_group(window.get(), std::make_unique<Recording_backend>(log, 0),
                                                      false);
    group->add_process(4);
    // sendEvent delivers at once, so the calls are logged in the order of these lines. Losing the
    // surface clears the backend but not the group's set, which is why process 4 is handed over
    // again when a surface returns.
    QPlatformSurfaceEvent created(QPlatformSurfaceEvent::SurfaceCreated);
    QCoreApplication::sendEvent(window.get(), &created);
    QPlatformSurfaceEvent leaving(QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed);
    QCoreApplication::sendEvent(window.get(), &leaving);
    QCoreApplication::sendEvent(window.get(), &created);
    // The group goes with its window, which is already gone when it withdraws the set.
    window.reset();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"update 4", "update surface 4", "clear", "update surface 4",
                                                    "clear without window"}));
}

// Follows one item through the states that decide whether its session's process counts for the
// window: hidden, session ended, taken out of the window and unbound each withdraw it, while
// showing the item again or a new surface brings it back.
TEST(remote_item_foreground_group, an_item_registers_its_producer_while_it_shows_a_surface)
{
    Item_fixture fixture;
    // Set before binding, since the item registers this id as soon as it is bound.
    fixture.session.process_id = 4242;
    fixture.make_store(256, 256);
    QVX_Foreground_ui_process_group* group = QVX_Foreground_ui_process_group::for_window(&fixture.window);
    fixture.bind();
    EXPECT_EQ(group->process_ids(), Ids{4242});
    fixture.item->setVisible(false);
    EXPECT_EQ(group->process_ids(), Ids{});
    fixture.item->setVisible(true);
    EXPECT_EQ(group->process_ids(), Ids{4242});
    fixture.session.end(QVX_Remote_surface_session::Disconnect_reason::host_ended);
    EXPECT_EQ(group->process_ids(), Ids{});
    fixture.session.create_surface();
    EXPECT_EQ(group->process_ids(), Ids{4242});
    fixture.item->setParentItem(nullptr);
    EXPECT_EQ(group->process_ids(), Ids{}) << "no window, no group";
    // Puts the item back under the window, so that the unbinding is tried on an item that has a
    // window.
    fixture.item->setParentItem(fixture.window.contentItem());
    fixture.item->unbind_session();
    EXPECT_EQ(group->process_ids(), Ids{});
}

}
}
