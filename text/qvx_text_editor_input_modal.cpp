#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <algorithm>

// The entry of the modal engine as far as the layer needs it: counts, entering and leaving insert
// mode, and the conventional actions that vim's contexts hand on.
void QVX_text_editor_input::execute_vim(Action action, int argument, bool auto_repeat)
{
    if (action == Action::vim_count_digit) {
        count_ = std::min(count_ * 10 + argument, count_limit);
        touch_pending();
        return;
    }
    if (action == Action::vim_line_start && count_ != 0) {
        count_ = std::min(count_ * 10, count_limit);
        touch_pending();
        return;
    }
    reset_pending();
    column_memory_.reset();
    const Guard guard(*this);
    switch (action) {
    case Action::vim_escape:
        if (context_ == Context::editing) {
            leave_insert();
            if (guard.current())
                set_context(Context::vim_normal);
        } else if (context_ == Context::vim_visual) {
            place_caret(normal_position(send(SCI_GETCURRENTPOS)));
            set_context(Context::vim_normal);
        } else {
            item_.cancel_editor_action();
        }
        return;
    case Action::vim_insert:
        place_caret(normal_position(send(SCI_GETCURRENTPOS)));
        set_context(Context::editing);
        if (guard.current())
            begin_insert();
        return;
    default:
        if (std::uint32_t(action) < std::uint32_t(Action::vim_escape))
            execute_common(action, auto_repeat);
        return;
    }
}
