// What the item asks its session for: the logical size and scale or the render scale, the frame size it
// expects back, visibility a few surfaces per tick, and the screen's refresh rate as cadence; how it follows
// its ancestors, its window and that window's screen, and repeats each synchronisation once from the event
// loop.

#include "tests/remote/item/item_fixture.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>

namespace qvx::remote_test {
namespace {

using Lines = std::vector<std::string>;

struct Resize_case {
    const char* name;
    float ratio;
    QSizeF size;
    Lines sent;
    int frame_width;
    int frame_height;
};

// A rotated parent takes the item off the pixel grid: it asks for its size at the window's ratio.
TEST(remote_item_viewport, off_the_pixel_grid_the_item_asks_for_its_size_at_the_window_ratio)
{
    const Resize_case cases[] = {
        {"half a pixel wide at ratio 2", 2.0f, QSizeF(300.5, 200), {"resize 301 200", "scale 2"}, 602, 400},
        // 3 × 2731 = 8193 is past the largest frame: the frame is capped, the logical size is not.
        {"5000 wide at ratio 3", 3.0f, QSizeF(5000, 100), {"resize 5000 100", "scale 3"}, 8190, 300},
    };
    for (const Resize_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        QQuickItem rotated;
        rotated.setRotation(90);
        Item_fixture fixture(entry.ratio, &rotated);
        rotated.setParentItem(fixture.window.contentItem());
        fixture.item->setSize(entry.size);
        fixture.bind();
        EXPECT_EQ(fixture.session.sent_of({"resize", "scale"}), entry.sent);
        EXPECT_EQ(fixture.internals().requested_frame_width, entry.frame_width);
        EXPECT_EQ(fixture.internals().requested_frame_height, entry.frame_height);
        // A move of the parent changes nothing the producer needs: no scale again, no resize.
        fixture.session.sent.clear();
        rotated.setX(13);
        EXPECT_EQ(fixture.session.sent_of({"resize", "scale"}), Lines{});
        rotated.setParentItem(nullptr);
    }
}

TEST(remote_item_viewport, a_new_size_request_waits_for_a_frame_of_that_size)
{
    Item_fixture fixture;
    fixture.make_store(512, 512);
    fixture.bind();
    fixture.publish(256, 256);
    fixture.item->paint();
    ASSERT_TRUE(fixture.item->viewport_frame_ready());
    fixture.item->setSize(QSizeF(300, 256));
    EXPECT_EQ(fixture.session.sent_of({"resize"}).back(), "resize 300 256");
    EXPECT_FALSE(fixture.item->viewport_frame_ready());
    fixture.publish(256, 256);
    fixture.item->paint();
    EXPECT_FALSE(fixture.item->viewport_frame_ready()) << "a frame of the old size";
    fixture.publish(300, 256);
    fixture.item->paint();
    EXPECT_TRUE(fixture.item->viewport_frame_ready());
}

TEST(remote_item_viewport, render_scale_mode_sends_the_scene_scale_times_the_ratio)
{
    QQuickItem scaled;
    scaled.setScale(1.5);
    Item_fixture fixture(2.0f, &scaled);
    scaled.setParentItem(fixture.window.contentItem());
    fixture.session.render_scale = true;
    fixture.item->set_session_resize_enabled(false);
    fixture.bind();
    EXPECT_EQ(fixture.session.sent_of({"render_scale"}), Lines{"render_scale 3 16384 16384"});
    EXPECT_EQ(fixture.session.sent_of({"resize"}), Lines{}) << "the remote surface keeps its own size";
    EXPECT_EQ(fixture.internals().input_extent_width, 16384);
    scaled.setParentItem(nullptr);
}

TEST(remote_item_viewport, a_refused_render_scale_leaves_pointer_coordinates_in_frame_pixels)
{
    Item_fixture fixture;
    fixture.session.accept_render_scale = false;
    fixture.item->set_session_resize_enabled(false);
    fixture.bind();
    EXPECT_EQ(fixture.internals().input_extent_width, 0);
    fixture.item->setWidth(200);
    EXPECT_EQ(fixture.session.sent_of({"render_scale"}).size(), 2u) << "the next change tries again";
}

// The deferred re-sync runs once from the event loop however often it was asked for, keeps a window change
// asked for in between, and does nothing for a session bound after it was asked for.
TEST(remote_item_viewport, re_syncs_asked_for_in_one_turn_run_once_from_the_event_loop)
{
    QQuickItem rotated;
    rotated.setRotation(90);
    Item_fixture fixture(2.0f, &rotated);
    rotated.setParentItem(fixture.window.contentItem());
    fixture.bind();
    QCoreApplication::sendPostedEvents();
    fixture.session.sent.clear();
    auto& internals = fixture.internals();
    internals.schedule_pixel_precise_viewport_resync(true);
    internals.schedule_pixel_precise_viewport_resync(false);
    EXPECT_EQ(fixture.session.sent_of({"scale", "resize"}), Lines{}) << "ran before the event loop";
    EXPECT_TRUE(internals.resync_scheduled);
    QCoreApplication::sendPostedEvents();
    // Off the pixel grid only a window change sends the scale again.
    EXPECT_EQ(fixture.session.sent_of({"scale", "resize"}), Lines{"scale 2"});
    EXPECT_FALSE(internals.resync_scheduled);

    internals.schedule_pixel_precise_viewport_resync(true);
    Recording_surface_session next;
    fixture.item->bind_session(&next);
    next.sent.clear();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(next.sent_of({"scale", "resize"}), Lines{}) << "the re-sync of the session before";
    internals.schedule_pixel_precise_viewport_resync(true);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(next.sent_of({"scale", "resize"}), Lines{"scale 2"}) << "no re-sync for the new session";
    fixture.item->unbind_session();
    rotated.setParentItem(nullptr);
}

struct Ancestry_case {
    const char* name;
    std::function<void()> change;
    double scene_x;
};

// The frame is drawn on whole device pixels from the item's scene position: every ancestor's move counts,
// also of ancestors gained by reparenting, and no longer those of the ones left behind.
TEST(remote_item_viewport, the_scene_position_follows_every_ancestor_and_a_new_ancestry)
{
    QQuickItem outer;
    QQuickItem inner(&outer);
    QQuickItem other;
    Item_fixture fixture(1.0f, &inner);
    outer.setParentItem(fixture.window.contentItem());
    other.setParentItem(fixture.window.contentItem());
    other.setX(100);
    fixture.bind();
    const Ancestry_case cases[] = {
        {"the grandparent moves", [&] { outer.setX(13); }, 13},
        {"the parent moves", [&] { inner.setX(7); }, 20},
        {"the parent goes to another ancestor", [&] { inner.setParentItem(&other); }, 107},
        {"the new ancestor moves", [&] { other.setX(50); }, 57},
        {"the old grandparent moves", [&] { outer.setX(500); }, 57},
        {"the item moves", [&] { fixture.item->setX(3); }, 60},
    };
    for (const Ancestry_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        entry.change();
        EXPECT_EQ(fixture.internals().snapshot.scene_x, entry.scene_x);
        QCoreApplication::sendPostedEvents();
        EXPECT_FALSE(fixture.internals().resync_scheduled);
    }
    inner.setParentItem(nullptr);
}

// Moving to another window takes that window's ratio and screen: its refresh rate as cadence, its screen
// changes from then on, and none of the old window's.
TEST(remote_item_viewport, a_new_window_brings_its_ratio_and_its_screen)
{
    Item_fixture fixture;
    QQuickWindow other;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    auto& internals = fixture.internals();
    internals.window_ratio = [&other](const QQuickWindow& window) { return &window == &other ? 2.0f : 1.0f; };
    double rate = 120;
    internals.refresh_rate = [&rate](const QScreen&) { return rate; };
    fixture.item->set_presentation_cadence_enabled(true);
    fixture.bind();
    QCoreApplication::sendPostedEvents();
    fixture.session.sent.clear();

    rate = 60;
    fixture.item->setParentItem(other.contentItem());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(fixture.session.sent_of({"scale", "resize"}), Lines{"scale 2"});
    EXPECT_EQ(internals.requested_frame_width, 512);
    // Qt takes the item out of the old window before it enters the new one: a cadence of 0 may come first.
    const Lines cadence = fixture.session.sent_of({"cadence"});
    ASSERT_FALSE(cadence.empty());
    EXPECT_EQ(cadence.back(), "cadence 60");

    fixture.session.sent.clear();
    rate = 144;
    Q_EMIT fixture.window.screenChanged(screen);
    EXPECT_EQ(fixture.session.sent_of({"cadence"}), Lines{}) << "the old window's screen";
    Q_EMIT other.screenChanged(screen);
    EXPECT_EQ(fixture.session.sent_of({"cadence"}), Lines{"cadence 144"});
    fixture.item->setParentItem(fixture.window.contentItem());
}

TEST(remote_item_viewport, ten_surfaces_are_told_visible_four_per_tick)
{
    QQuickWindow window;
    std::vector<std::unique_ptr<Recording_surface_session>> sessions;
    std::vector<std::unique_ptr<QVX_Remote_surface_item>> items;
    Visibility_catch_up_queue* queue = Visibility_catch_up_queue::for_window(&window);
    for (int i = 0; i < 10; ++i) {
        sessions.push_back(std::make_unique<Recording_surface_session>());
        items.push_back(std::make_unique<QVX_Remote_surface_item>(window.contentItem()));
        items.back()->bind_session(sessions.back().get());
        // As an item in an exposed window waits: not yet told, queued.
        items.back()->internals().session_visible = false;
        items.back()->internals().catch_up_pending = true;
        queue->append(items.back().get());
        sessions.back()->sent.clear();
    }
    const auto told = [&] {
        int count = 0;
        for (const auto& session : sessions)
            count += int(session->sent_of({"visible"}).size());
        return count;
    };
    std::vector<int> per_tick;
    for (int tick = 0; tick < 4; ++tick) {
        const int before = told();
        Q_EMIT window.afterAnimating();
        per_tick.push_back(told() - before);
    }
    EXPECT_EQ(per_tick, (std::vector<int>{4, 4, 2, 0}));
    EXPECT_EQ(Visibility_catch_up_queue::for_window(&window), queue) << "one queue per window";
}

struct Catch_up_case {
    const char* name;
    bool pending;
    bool own_window;
    bool presented;
};

// A window can present its waiting items before their tick: only those queued in it, and only once.
TEST(remote_item_viewport, a_window_presents_at_once_only_its_own_waiting_items)
{
    const Catch_up_case cases[] = {
        {"waiting in this window", true, true, true},
        {"waiting, asked by another window", true, false, false},
        {"not waiting", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item_fixture fixture;
        fixture.bind();
        fixture.internals().session_visible = false;
        fixture.internals().catch_up_pending = c.pending;
        fixture.session.sent.clear();
        QQuickWindow other;
        EXPECT_EQ(fixture.item->catch_up_session_visibility(c.own_window ? &fixture.window : &other),
                  c.presented);
        EXPECT_EQ(fixture.session.sent_of({"visible"}), c.presented ? Lines{"visible 1"} : Lines{});
        EXPECT_EQ(fixture.internals().catch_up_pending, c.pending && !c.presented);
    }
}

// Sends that throw once armed, as a session in trouble may.
class Throwing_surface_session : public Recording_surface_session {
public:
    void send_resize(int width, int height) override
    {
        Recording_surface_session::send_resize(width, height);
        fail();
    }
    void send_scale_factor(float ratio) override
    {
        Recording_surface_session::send_scale_factor(ratio);
        fail();
    }
    bool send_render_scale_factor(float scale, int input_width, int input_height) override
    {
        Recording_surface_session::send_render_scale_factor(scale, input_width, input_height);
        fail();
        return true;
    }

    bool armed = false;

private:
    void fail()
    {
        if (armed)
            throw std::runtime_error("session in trouble");
    }
};

std::vector<std::string> warnings;

void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        warnings.push_back(message.toStdString());
}

struct Posted_work_case {
    const char* name;
    std::function<void(QVX_Remote_surface_item&, Throwing_surface_session&)> post;
};

// Work the item posts to itself runs from the event loop: what it throws is reported, not swallowed.
TEST(remote_item_viewport, a_throw_from_posted_work_is_reported_as_a_warning)
{
    const Posted_work_case cases[] = {
        {"deferred re-sync",
         [](QVX_Remote_surface_item& item, Throwing_surface_session& session) {
             item.internals().logical_request_sent = false;
             session.armed = true;
             item.internals().schedule_pixel_precise_viewport_resync(false);
         }},
        {"switch back to resize mode",
         [](QVX_Remote_surface_item& item, Throwing_surface_session& session) {
             item.set_session_resize_enabled(false);
             session.armed = true;
             item.set_session_resize_enabled(true);
         }},
        {"render-scale retry",
         [](QVX_Remote_surface_item& item, Throwing_surface_session& session) {
             item.internals().render_scale_sent = false;
             session.armed = true;
             item.internals().post_render_scale_retry();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Item_fixture fixture;
        Throwing_surface_session session;
        fixture.item->bind_session(&session);
        QCoreApplication::sendPostedEvents();
        warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
        c.post(*fixture.item, session);
        QCoreApplication::sendPostedEvents();
        qInstallMessageHandler(previous);
        session.armed = false;
        const bool reported = std::any_of(warnings.begin(), warnings.end(), [](const std::string& line) {
            return line.find("session in trouble") != std::string::npos;
        });
        EXPECT_TRUE(reported);
        fixture.item->unbind_session();
    }
}

TEST(remote_item_viewport, cadence_follows_the_screen_until_disabled)
{
    Item_fixture fixture;
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    double rate = 120;
    fixture.internals().refresh_rate = [&rate](const QScreen&) { return rate; };
    fixture.internals().observe_presentation_screen(screen);
    fixture.bind();
    EXPECT_EQ(fixture.session.sent_of({"cadence"}), Lines{}) << "not enabled";
    fixture.item->set_presentation_cadence_enabled(true);
    rate = 60;
    Q_EMIT screen->refreshRateChanged(rate);
    fixture.item->setVisible(false);
    fixture.item->set_presentation_cadence_enabled(false);
    rate = 144;
    Q_EMIT screen->refreshRateChanged(rate);
    fixture.item->setVisible(true);
    EXPECT_EQ(fixture.session.sent_of({"cadence"}), (Lines{"cadence 120", "cadence 60", "cadence 0", "cadence 0"}));
}

}
}
