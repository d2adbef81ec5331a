/*
 * Carries out the commands shared by the schemes, including those used in vim's insert context.
 * execute_common ends pending input, passes searching, saving, closing and bookmarks to the item
 * or its session, and hands everything else to execute_native. That method refuses edits without
 * write access, prepares the undo group or the emacs selection, and then calls a line-editing
 * helper or sends a Scintilla message. The emacs mark is Scintilla's mode in which caret moves
 * extend the selection, paired with the content revision it was set on, which view_updated
 * compares to switch the mode off after a change.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_session.h"

#include <algorithm>

namespace {

using qvx::text_keybindings::Action;

// Compares enumerator values, so the result depends on the order in which the actions are
// declared.
bool in_range(Action action, Action first, Action last)
{
    return std::uint32_t(action) >= std::uint32_t(first) && std::uint32_t(action) <= std::uint32_t(last);
}

// The actions that change the document and so need write access.
bool is_editing_action(Action action)
{
    // An action declared inside one of these ranges counts as an edit automatically; one declared
    // elsewhere must be listed by name, or it skips the write check and the undo and selection
    // preparation.
    return in_range(action, Action::delete_back, Action::cut) || action == Action::cut_selection_or_line ||
           action == Action::paste || action == Action::cut_line ||
           in_range(action, Action::kill_line, Action::new_line) ||
           in_range(action, Action::comment_lines, Action::upper_case);
}

}

void QVX_text_editor_input::execute_common(Action action, bool auto_repeat)
{
    reset_pending();
    column_memory_.reset();
    switch (action) {
    case Action::cancel: {
        // The region is dropped before the item's own cancel runs. Moving and scrolling the caret
        // can trigger notifications, hence the check before the item is used again.
        if (scheme_ == Scheme::emacs) {
            const Guard guard(*this);
            send(SCI_SETMOVEEXTENDSSELECTION, 0);
            send(SCI_SETEMPTYSELECTION, std::uintptr_t(send(SCI_GETCURRENTPOS)));
            send(SCI_SCROLLCARET);
            if (!guard.current())
                return;
        }
        item_.cancel_editor_action();
        return;
    }
    case Action::find:
        item_.showFind();
        return;
    case Action::find_replace:
        item_.showFindReplace();
        return;
    case Action::find_next:
        item_.findNext();
        return;
    case Action::find_previous:
        item_.findPrevious();
        return;
    case Action::save:
        // A receiver may destroy the item during this signal, so nothing may touch a member after
        // it. The same holds for the three signals below.
        Q_EMIT item_.save_requested();
        return;
    case Action::save_as:
        Q_EMIT item_.save_as_requested();
        return;
    case Action::reload:
        Q_EMIT item_.reload_requested();
        return;
    case Action::close:
        Q_EMIT item_.close_requested();
        return;
    case Action::toggle_bookmark: {
        // Holding the key toggles once.
        QVX_text_document_session* session = item_.session();
        if (auto_repeat || !session || !session->bookmarks_enabled())
            return;
        session->toggle_bookmark(int(send(SCI_LINEFROMPOSITION, std::uintptr_t(send(SCI_GETCURRENTPOS)))) +
                                 1);
        return;
    }
    case Action::next_bookmark:
    case Action::previous_bookmark: {
        const QVX_text_document_session* session = item_.session();
        if (session && session->bookmarks_enabled())
            item_.navigate_bookmark(action == Action::next_bookmark);
        return;
    }
    default:
        execute_native(action);
        return;
    }
}

void QVX_text_editor_input::execute_native(Action action)
{
    const bool edits = is_editing_action(action);
    // Actions that do not edit pass this test, so moving and selecting still work in a read-only
    // document.
    if (edits && !can_edit())
        return;
    // An edit such as a deletion can come before any typed character in vim's insert context.
    // Opening the group here puts it in the same undo step as the text that follows.
    if (edits && scheme_ == Scheme::vim && context_ == Context::editing && !insert_group_open_)
        begin_insert();
    const Guard guard(*this);
    if (edits && scheme_ == Scheme::emacs) {
        send(SCI_SETMOVEEXTENDSSELECTION, 0);
        // Cut and the two tab actions work on the selected text and keep it. Other edits collapse
        // it to the caret first, so deleting backwards with a region active removes one character,
        // not the region.
        if (action != Action::cut && action != Action::tab && action != Action::back_tab) {
            send(SCI_SETMOVEEXTENDSSELECTION, 0);
            send(SCI_SETEMPTYSELECTION, std::uintptr_t(send(SCI_GETCURRENTPOS)));
        }
        if (!guard.current())
            return;
    }

    switch (action) {
    case Action::select_all:
        send(SCI_SELECTALL);
        if (scheme_ == Scheme::emacs && guard.current()) {
            // The revision is stored before extension is switched on; with an older one,
            // view_updated would turn the mode off again at once.
            mark_revision_ = item_.native_content_revision();
            send(SCI_SETMOVEEXTENDSSELECTION, 1);
        }
        return;
    case Action::select_line:
        select_line();
        return;
    case Action::copy:
        send(SCI_COPY);
        // Copying ends the emacs region: the mark goes off and the caret stays where it is with
        // nothing selected.
        if (scheme_ == Scheme::emacs && guard.current()) {
            send(SCI_SETMOVEEXTENDSSELECTION, 0);
            send(SCI_SETEMPTYSELECTION, std::uintptr_t(send(SCI_GETCURRENTPOS)));
            send(SCI_SCROLLCARET);
        }
        return;
    case Action::cut_selection_or_line:
    case Action::copy_selection_or_line: {
        const bool cut = action == Action::cut_selection_or_line;
        // With nothing selected the command applies to the whole line.
        if (send(SCI_GETSELECTIONEMPTY))
            copy_lines(cut);
        else
            send(cut ? SCI_CUT : SCI_COPY);
        return;
    }
    case Action::cut_line:
    case Action::copy_line:
        copy_lines(action == Action::cut_line);
        return;
    case Action::kill_line:
    case Action::kill_word_left:
    case Action::kill_word_right:
        cut_to(action);
        return;
    case Action::comment_lines:
    case Action::uncomment_lines:
    case Action::toggle_line_comment:
    case Action::toggle_block_comment:
        comment(action);
        return;
    case Action::duplicate_selection: {
        const long start = send(SCI_GETSELECTIONSTART);
        long end = send(SCI_GETSELECTIONEND);
        // With an empty selection Scintilla duplicates the caret's line, so the place to test is
        // the line end. For a caret at 14 in a line spanning 10 to 20, that is 20, not 14.
        if (start == end)
            end = line_end(line_of(start));
        if (range_editable(end, end))
            send(SCI_SELECTIONDUPLICATE);
        return;
    }
    case Action::duplicate_lines_up:
    case Action::duplicate_lines_down:
        duplicate_lines(action == Action::duplicate_lines_up);
        return;
    case Action::move_lines_up:
    case Action::move_lines_down:
        move_lines(action == Action::move_lines_up);
        return;
    case Action::insert_line_above:
    case Action::insert_line_below:
        insert_line(action == Action::insert_line_above);
        return;
    case Action::set_mark:
        set_emacs_mark();
        return;
    default:
        // An action without a Scintilla counterpart yields 0 and is ignored.
        if (const std::uint32_t message = qvx::text_keybindings::scintilla_message(action))
            send(message);
        return;
    }
}

void QVX_text_editor_input::set_emacs_mark()
{
    // Setting the mark again before the caret has moved switches it off. With text already
    // selected, a new mark is set at the caret instead.
    if (send(SCI_GETMOVEEXTENDSSELECTION) && send(SCI_GETSELECTIONEMPTY)) {
        send(SCI_SETMOVEEXTENDSSELECTION, 0);
        return;
    }
    const Guard guard(*this);
    const long p = send(SCI_GETCURRENTPOS);
    // A rectangular selection is turned into an ordinary one, so the region grown from the mark
    // follows the text flow.
    send(SCI_CHANGESELECTIONMODE, SC_SEL_STREAM);
    if (!guard.current())
        return;
    send(SCI_SETEMPTYSELECTION, std::uintptr_t(p));
    send(SCI_SCROLLCARET);
    if (!guard.current())
        return;
    mark_revision_ = item_.native_content_revision();
    send(SCI_SETMOVEEXTENDSSELECTION, 1);
}

// Widens the selection to whole lines, including the last line break, and keeps its direction.
// With lines starting at 0, 10 and 21, a caret at 14 selects 10 to 21. The caret then sits on the
// next line, so repeating the command adds that line.
void QVX_text_editor_input::select_line()
{
    const long anchor = send(SCI_GETANCHOR);
    const long caret = send(SCI_GETCURRENTPOS);
    const long start = line_start(line_of(std::min(anchor, caret)));
    const long end = line_after(line_of(std::max(anchor, caret)));
    // The first argument becomes the anchor and the second the caret, so a backward selection
    // passes its end first.
    if (caret < anchor)
        send(SCI_SETSEL, std::uintptr_t(end), start);
    else
        send(SCI_SETSEL, std::uintptr_t(start), end);
    send(SCI_SCROLLCARET);
}
