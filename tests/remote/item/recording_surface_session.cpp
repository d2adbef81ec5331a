/*
 * Turns the calls the item makes into plain text, so that a test can compare them with a list of
 * strings. Each send builds one line, a word and its values, and appends it to the shared list,
 * which therefore keeps call order across all kinds. Drops and key events are also kept whole,
 * because their lines carry only part of them. Tests read the list back through sent_of, which
 * filters by the first word.
 */
#include "tests/remote/item/recording_surface_session.h"

#include <sstream>

namespace qvx::remote_test {

namespace {

// The fold over the comma operator writes the values left to right, each after one space. The
// stream's default formatting applies: a bool becomes 1 or 0 and 2.0f loses its fraction, so
// line("scale", 2.0f) gives "scale 2". Expected strings in tests depend on this format.
template <typename... Values> std::string line(const char* kind, Values... values)
{
    std::ostringstream out;
    out << kind;
    ((out << ' ' << values), ...);
    return out.str();
}

}

bool Recording_surface_session::send_touch_input(const Remote_ui_touch_event& event)
{
    std::ostringstream out;
    // Two points at (1, 2) and (3, 4) end the line with "2 1,2 3,4": the count first, then a comma
    // inside each pair so that a point stays one word.
    out << "touch " << event.kind << ' ' << event.points.size();
    for (const remote_ui_touch_point_t& point : event.points)
        out << ' ' << point.x << ',' << point.y;
    sent.push_back(out.str());
    return true;
}

bool Recording_surface_session::send_file_drop(const Remote_ui_file_drop_event& event)
{
    // The line holds only the number of paths, so a test that needs the paths reads them here.
    drops.push_back(event);
    sent.push_back(line("drop", event.paths.size()));
    return true;
}

bool Recording_surface_session::send_mouse_move(int x, int y, int buttons, int modifiers, std::uint64_t)
{
    sent.push_back(line("move", x, y, buttons, modifiers));
    return true;
}

bool Recording_surface_session::send_mouse_press(int x, int y, int button, int buttons, int modifiers,
                                                 std::uint64_t)
{
    sent.push_back(line("press", x, y, button, buttons, modifiers));
    return true;
}

bool Recording_surface_session::send_mouse_release(int x, int y, int button, int buttons, int modifiers,
                                                   std::uint64_t)
{
    sent.push_back(line("release", x, y, button, buttons, modifiers));
    return true;
}

bool Recording_surface_session::send_mouse_double_click(int x, int y, int button, int buttons, int modifiers,
                                                        std::uint64_t)
{
    sent.push_back(line("double_click", x, y, button, buttons, modifiers));
    return true;
}

bool Recording_surface_session::send_mouse_scroll(int x, int y, float delta_x, float delta_y, int modifiers,
                                                  std::uint64_t)
{
    sent.push_back(line("scroll", x, y, delta_x, delta_y, modifiers));
    return true;
}

bool Recording_surface_session::send_pointer_cancel(std::uint64_t timestamp)
{
    // Here the timestamp is the only value and is kept; the other pointer calls leave it out, so
    // their lines do not vary with time.
    sent.push_back(line("cancel", timestamp));
    return true;
}

void Recording_surface_session::send_key_press(const Remote_key_event& event)
{
    keys.push_back(event);
    sent.push_back(line("key_press", event.key, event.modifiers));
}

void Recording_surface_session::send_key_release(const Remote_key_event& event)
{
    keys.push_back(event);
    sent.push_back(line("key_release", event.key, event.modifiers));
}

void Recording_surface_session::send_text_input(const QString& text)
{
    sent.push_back(line("text", text.toStdString()));
}

bool Recording_surface_session::send_enter(int x, int y, std::uint64_t)
{
    sent.push_back(line("enter", x, y));
    return true;
}

bool Recording_surface_session::send_leave(int x, int y, std::uint64_t)
{
    sent.push_back(line("leave", x, y));
    return true;
}

void Recording_surface_session::send_resize(int width, int height)
{
    sent.push_back(line("resize", width, height));
}

void Recording_surface_session::send_focus(bool focused)
{
    sent.push_back(line("focus", focused));
}

void Recording_surface_session::send_visible(bool visible)
{
    sent.push_back(line("visible", visible));
}

void Recording_surface_session::send_scale_factor(float ratio)
{
    sent.push_back(line("scale", ratio));
}

bool Recording_surface_session::send_render_scale_factor(float scale, int input_width, int input_height)
{
    // Recorded before the answer is given, so a refused request still counts in the list.
    sent.push_back(line("render_scale", scale, input_width, input_height));
    return accept_render_scale;
}

void Recording_surface_session::send_presentation_cadence(float frames_per_second)
{
    sent.push_back(line("cadence", frames_per_second));
}

void Recording_surface_session::send_dark_mode(bool dark)
{
    sent.push_back(line("dark", dark));
}

std::vector<std::string> Recording_surface_session::sent_of(std::initializer_list<std::string> kinds) const
{
    std::vector<std::string> lines;
    for (const std::string& entry : sent) {
        for (const std::string& kind : kinds) {
            // The added space makes the whole first word match, and comparing from position 0
            // keeps "scale" from finding "render_scale 3 16384 16384". A kind named twice would
            // return its lines twice.
            if (entry.compare(0, kind.size() + 1, kind + ' ') == 0)
                lines.push_back(entry);
        }
    }
    return lines;
}

}
