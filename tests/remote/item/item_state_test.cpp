// The item's life with its session and the frames of its framebuffer file: states and reasons, what each
// session signal does to the frame on screen, present flags, frames bounded by the largest texture, a file
// cut under the item and a session that ends while the item dies.

#include "remote/damage_driven_texture.h"
#include "tests/hosted_worker/support/log_capture.h"
#include "tests/remote/item/item_fixture.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace qvx::remote_test {
namespace {

using Lines = std::vector<std::string>;
using State = QVX_Remote_surface_item::Surface_state;
using Reason = QVX_Remote_surface_session::Disconnect_reason;

struct State_step {
    const char* name;
    std::function<void(Item_fixture&)> act;
    State state;
    bool host_ended;
    bool frame_kept;
    bool frame_ready;
};

TEST(remote_item_state, session_signals_move_the_state_and_the_frame_on_screen)
{
    Item_fixture fixture;
    fixture.make_store(256, 256);
    fixture.bind();
    const auto frame = [](Item_fixture& f) {
        f.publish(256, 256);
        f.item->paint();
    };
    const State_step steps[] = {
        {"first frame", frame, State::active, false, true, true},
        // The producer went quiet: the last picture stays, but it no longer answers the current request.
        {"connection lost", [](Item_fixture& f) { f.session.set_connected(false); }, State::dead, false, true,
         false},
        {"surface destroyed", [](Item_fixture& f) { f.session.destroy_surface(); }, State::dead, false, false,
         false},
        {"reconnected", [](Item_fixture& f) { f.session.set_connected(true); }, State::active, false, false,
         false},
        {"frame again", frame, State::active, false, true, true},
        {"host ended", [](Item_fixture& f) { f.session.end(Reason::host_ended); }, State::dead, true, true, false},
        {"frame of the dead host", frame, State::dead, true, true, false},
        {"surface created again", [](Item_fixture& f) { f.session.create_surface(); }, State::active, false, true,
         false},
        {"its frame", frame, State::active, false, true, true},
        {"unbound", [](Item_fixture& f) { f.item->unbind_session(); }, State::no_session, false, false, false},
    };
    for (const State_step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(fixture);
        EXPECT_EQ(fixture.item->surface_state(), step.state);
        EXPECT_EQ(fixture.item->is_dead(), step.state == State::dead);
        EXPECT_EQ(fixture.item->is_host_ended(), step.host_ended);
        EXPECT_EQ(fixture.item->disconnect_reason(),
                  step.host_ended ? QVX_Remote_surface_item::Disconnect_reason_qml::host_ended
                                  : QVX_Remote_surface_item::Disconnect_reason_qml::closed);
        EXPECT_EQ(fixture.has_frame(), step.frame_kept);
        EXPECT_EQ(fixture.item->viewport_frame_ready(), step.frame_ready);
    }
}

TEST(remote_item_state, binding_null_while_bound_tells_qml_twice)
{
    Item_fixture fixture;
    fixture.bind();
    QSignalSpy changed(fixture.item, &QVX_Remote_surface_item::session_changed);
    fixture.bind();
    EXPECT_EQ(changed.count(), 0) << "the same session again changes nothing";
    fixture.item->bind_session(nullptr);
    EXPECT_EQ(changed.count(), 2) << "once by the reset, once at the end of the binding";
    EXPECT_FALSE(fixture.item->has_session());
    EXPECT_EQ(fixture.item->surface_state(), State::no_session);
}

TEST(remote_item_state, a_connected_session_without_a_file_opens_its_reader_once_the_surface_exists)
{
    Item_fixture fixture;
    fixture.bind();
    EXPECT_EQ(fixture.item->surface_state(), State::active);
    EXPECT_EQ(fixture.internals().reader, nullptr);
    fixture.make_store(256, 256);
    fixture.session.create_surface();
    ASSERT_NE(fixture.internals().reader, nullptr);
    fixture.publish(256, 256);
    fixture.item->paint();
    EXPECT_TRUE(fixture.item->viewport_frame_ready());
}

TEST(remote_item_state, a_file_of_another_store_generation_is_not_read)
{
    Item_fixture fixture;
    fixture.make_store(256, 256, 7);
    fixture.session.generation = 8;
    fixture.bind();
    EXPECT_EQ(fixture.internals().reader, nullptr);
    EXPECT_EQ(fixture.internals().reader_open_failures, 1u);
    fixture.publish(256, 256);
    fixture.item->paint();
    EXPECT_FALSE(fixture.has_frame());
    EXPECT_EQ(fixture.internals().reader_open_failures, 2u) << "each frame notice tries again";
}

struct Flags_case {
    const char* name;
    std::uint32_t required;
    std::uint32_t frame_flags;
    bool shown;
};

TEST(remote_item_state, required_present_flags_hide_frames_without_them)
{
    const Flags_case cases[] = {
        {"nothing required", 0, 0, true},
        {"required and carried", 0x10000, 0x10000, true},
        {"required, carried with more", 0x10000, 0x30000, true},
        {"required, not carried", 0x10000, 0x20000, false},
        {"required, none carried", 0x10000, 0, false},
        // Bits below 16 are frame flags, not present flags: such a requirement is ignored.
        {"a frame flag as requirement", 1, 0, true},
    };
    for (const Flags_case& entry : cases) {
        SCOPED_TRACE(entry.name);
        Item_fixture fixture;
        fixture.make_store(256, 256);
        fixture.bind();
        fixture.item->set_required_present_flags(entry.required);
        fixture.publish(256, 256, 0xFF00FF00u, entry.frame_flags);
        fixture.item->paint();
        EXPECT_EQ(fixture.has_frame(), entry.shown);
        EXPECT_EQ(fixture.item->present_flags(), entry.shown ? entry.frame_flags : 0u);
    }
}

TEST(remote_item_state, lifting_a_requirement_judges_the_newest_frame_again)
{
    Item_fixture fixture;
    fixture.make_store(256, 256);
    fixture.bind();
    fixture.item->set_required_present_flags(0x10000);
    fixture.publish(256, 256);
    fixture.item->paint();
    ASSERT_FALSE(fixture.has_frame());
    fixture.item->set_required_present_flags(0);
    fixture.item->paint();
    EXPECT_TRUE(fixture.has_frame());
}

TEST(remote_item_state, sequence_gaps_and_unchanged_frames)
{
    Item_fixture fixture;
    fixture.make_store(256, 256);
    fixture.bind();
    fixture.publish(256, 256);
    fixture.item->paint();
    const std::uint64_t generation_after_first = fixture.internals().uploaded_generation;
    // Two frames between paints: only the newest is read.
    fixture.publish(256, 256);
    fixture.publish(256, 256);
    fixture.item->paint();
    EXPECT_EQ(fixture.internals().last_accepted_sequence, 3u);
    EXPECT_EQ(fixture.internals().presented_frame_count, 2u);
    // Flagged unchanged, no damage, next in line: presented without upload but its flags still count.
    fixture.publish(256, 256, 0xFF00FF00u, 2u | 0x40000u);
    fixture.item->paint();
    EXPECT_EQ(fixture.item->present_flags(), 2u | 0x40000u);
    EXPECT_EQ(fixture.internals().uploaded_generation, generation_after_first);
}

const QString refused_file = QStringLiteral("QVX_Remote_surface_item: framebuffer file refused");

long peak_resident_kib()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Bound_case {
    const char* name;
    int width_over_limit;
    int height_over_limit;
    bool shown;
};

TEST(remote_item_state, a_file_of_frames_beyond_the_largest_texture_is_refused_once_and_one_at_it_shows)
{
    const Bound_case cases[] = {
        {"as wide as the limit", 0, -1, true},
        {"as tall as the limit", -1, 0, true},
        {"one pixel wider", 1, -1, false},
        {"one pixel taller", -1, 1, false},
    };
    for (const Bound_case& c : cases) {
        SCOPED_TRACE(c.name);
        Item_fixture fixture;
        // The window has no renderer yet: the limit is the one assumed before it exists.
        const int limit = Damage_driven_texture::size_limit(fixture.window);
        ASSERT_EQ(limit, 16384);
        // A side given as -1 is a single pixel.
        const int width = c.width_over_limit < 0 ? 1 : limit + c.width_over_limit;
        const int height = c.height_over_limit < 0 ? 1 : limit + c.height_over_limit;
        const hosted_worker_test::Log_capture log;
        fixture.make_store(width, height);
        fixture.bind();
        fixture.publish(width, height);
        fixture.item->paint();
        fixture.publish(width, height);
        fixture.item->paint();
        EXPECT_EQ(fixture.has_frame(), c.shown);
        EXPECT_EQ(fixture.internals().invalid_frame_count, c.shown ? 0u : 2u);
        EXPECT_EQ(log.count_containing(refused_file), c.shown ? 0 : 1) << "one line per file";
    }
}

TEST(remote_item_state, a_host_announcing_a_frame_of_four_gib_has_the_item_read_and_stage_none_of_it)
{
    Item_fixture fixture;
    // The largest frame the file layout allows: three slots of 4 GiB each in a sparse file.
    fixture.make_store(32768, 32767);
    ASSERT_TRUE(fixture.store->is_mapped());
    fixture.bind();
    ASSERT_NE(fixture.internals().reader, nullptr);
    // Announced whole, never drawn: the pixels stay holes in the file.
    ASSERT_NE(fixture.store->begin_frame(32768, 32767), nullptr);
    fixture.store->publish_frame(0, nullptr, 0);
    fixture.session.publish();
    const hosted_worker_test::Log_capture log;
    const long peak_before = peak_resident_kib();
    fixture.item->paint();
    EXPECT_LT(peak_resident_kib() - peak_before, 64 * 1024) << "KiB more at the peak of this process";
    EXPECT_FALSE(fixture.has_frame());
    EXPECT_EQ(log.count_containing(refused_file + QStringLiteral(": frames of up to 32768x32767 exceed the "
                                                                 "largest texture side 16384")),
              1);
}

TEST(remote_item_state, a_file_cut_after_its_frame_notice_is_painted_without_fault)
{
    Item_fixture fixture;
    fixture.make_store(256, 256);
    fixture.bind();
    fixture.publish(256, 256);
    fixture.item->paint();
    // The next frame lies in a slot past the first page, and the file is cut after the item took its notice:
    // painting reads no byte that is gone, with the notice and without one.
    unsigned char* pixels = fixture.store->begin_frame(256, 256);
    std::memset(pixels, 0xFF, 256 * 256 * 4);
    fixture.store->publish_frame(0, nullptr, 0);
    fixture.session.publish();
    std::filesystem::resize_file(fixture.store->path(), 4096);
    fixture.item->paint();
    fixture.item->paint();
    EXPECT_EQ(fixture.internals().last_accepted_sequence, 1u);
    EXPECT_TRUE(fixture.has_frame()) << "the last whole frame stays";
}

// A session that ends itself inside the call of one kind, as an adapter whose owner drops it from a send
// may; what it was sent stays in `log`.
class Self_ending_session : public Recording_surface_session {
public:
    Self_ending_session(Lines& log, std::string ending) : m_log(log), m_ending(std::move(ending)) {}
    bool send_touch_input(const Remote_ui_touch_event& event) override
    {
        Recording_surface_session::send_touch_input(event);
        return end_if("touch");
    }
    bool send_pointer_cancel(std::uint64_t timestamp) override
    {
        Recording_surface_session::send_pointer_cancel(timestamp);
        return end_if("cancel");
    }
    void send_presentation_cadence(float frames_per_second) override
    {
        Recording_surface_session::send_presentation_cadence(frames_per_second);
        end_if("cadence");
    }

private:
    bool end_if(const char* kind)
    {
        m_log = sent_of({"touch", "cancel", "cadence"});
        if (m_ending == kind)
            delete this;
        return true;
    }

    Lines& m_log;
    std::string m_ending;
};

// A dying item tells its session of the gesture, the held buttons and the cadence it leaves behind, and
// stops as soon as one of those calls ended the session.
TEST(remote_item_state, a_dying_item_stops_calling_a_session_that_ended_under_it)
{
    const struct {
        const char* ending;
        Lines sent;
    } cases[] = {
        {"touch", {"touch 4 0"}},
        {"cancel", {"touch 4 0", "cancel 0"}},
        {"cadence", {"touch 4 0", "cancel 0", "cadence 0"}},
        {"never", {"touch 4 0", "cancel 0", "cadence 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        Lines log;
        QPointer<Self_ending_session> session = new Self_ending_session(log, c.ending);
        auto* item = new Open_surface_item;
        item->bind_session(session);
        item->internals().touch_gesture_id = 5;
        item->internals().forwarded_buttons = 1;
        item->internals().cadence_sent = true;
        delete item;
        EXPECT_EQ(log, c.sent);
        EXPECT_EQ(session.isNull(), std::string(c.ending) != "never");
        delete session.data();
    }
}

TEST(remote_item_state, remote_cursor_shapes_set_the_item_cursor_and_unknown_ones_keep_it)
{
    Item_fixture fixture;
    fixture.bind();
    const std::pair<int, Qt::CursorShape> steps[] = {
        {1, Qt::IBeamCursor}, {3, Qt::PointingHandCursor}, {10, Qt::PointingHandCursor},
        {-1, Qt::PointingHandCursor}, {9, Qt::ForbiddenCursor},
    };
    for (const auto& [index, shape] : steps) {
        SCOPED_TRACE(index);
        Q_EMIT fixture.session.cursor_changed(index);
        EXPECT_EQ(fixture.item->cursor().shape(), shape);
    }
}

}
}
