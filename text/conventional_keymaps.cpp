/*
 * Fills a binding table with the shortcuts of one editor scheme, in a mac or a non-mac flavour.
 * add_conventional is the entry point: it adds the shared navigation and editing keys, then the
 * rows common to the schemes, then the rows of the chosen scheme. Each table row passes through
 * Flavoured, which picks one of two stroke lists and appends it to the caller's table. A stroke
 * whose meaning differs between schemes therefore belongs in the scheme functions, not in the
 * common one.
 */
#include "text/keymap_building_blocks.h"

namespace qvx::text_keybindings::detail {
namespace {

// One table row: the strokes of each flavour, an empty list where that flavour has no binding.
struct Flavoured {
    // Held by reference, so rows land directly in the caller's table, which must outlive this
    // object.
    Bindings& bindings;
    bool mac;

    void operator()(std::initializer_list<stroke_t> mac_strokes,
                    std::initializer_list<stroke_t> other_strokes, Action action) const
    {
        // Copying an initializer_list copies no strokes; the arrays belong to the caller's
        // row(...) expression and last until that call ends.
        const std::initializer_list<stroke_t> strokes = mac ? mac_strokes : other_strokes;
        if (strokes.size() != 0)
            add(bindings, strokes, action);
    }
};

// Holds what the schemes share, with small exceptions decided by the scheme argument. Redo is left
// out because its stroke varies: Ctrl+Y is redo in the VS Code rows but deletes a line in the
// JetBrains ones.
void add_common(const Flavoured& row, Scheme scheme)
{
    const bool qt_creator = scheme == Scheme::qt_creator;
    const bool visual_studio = scheme == Scheme::visual_studio;
    row({key(Qt::Key_Escape)}, {key(Qt::Key_Escape)}, Action::cancel);
    row({key(Qt::Key_A, meta)}, {key(Qt::Key_A, ctrl)}, Action::select_all);
    row({key(Qt::Key_X, meta)}, {key(Qt::Key_X, ctrl)}, Action::cut_selection_or_line);
    row({key(Qt::Key_C, meta)}, {key(Qt::Key_C, ctrl)}, Action::copy_selection_or_line);
    row({key(Qt::Key_V, meta)}, {key(Qt::Key_V, ctrl)}, Action::paste);
    row({key(Qt::Key_Z, meta)}, {key(Qt::Key_Z, ctrl)}, Action::undo);
    row({key(Qt::Key_S, meta)}, {key(Qt::Key_S, ctrl)}, Action::save);
    row({key(Qt::Key_F, meta)}, {key(Qt::Key_F, ctrl)}, Action::find);
    row({key(Qt::Key_Slash, meta)}, {key(Qt::Key_Slash, ctrl)}, Action::toggle_line_comment);
    // Limited to three schemes because the other two use the shifted slash for block comments:
    // Sublime Text in both flavours, JetBrains in the non-mac one. Adding it for them would give
    // one stroke two actions.
    if (visual_studio || scheme == Scheme::vscode || qt_creator)
        row({key(Qt::Key_Slash, meta | shift)}, {key(Qt::Key_Slash, ctrl | shift)},
            Action::toggle_line_comment);
    // In the Qt Creator scheme these two older strokes act on the whole line, while Ctrl+C and
    // Ctrl+X above keep their selection-or-line meaning.
    row({}, {key(Qt::Key_Insert, ctrl)}, qt_creator ? Action::copy_line : Action::copy_selection_or_line);
    row({}, {key(Qt::Key_Delete, shift)}, qt_creator ? Action::cut_line : Action::cut_selection_or_line);
    row({}, {key(Qt::Key_Insert, shift)}, Action::paste);
    // Only the mac stroke depends on the scheme: F3 for Visual Studio, meta+G for the others. The
    // non-mac stroke is F3 throughout.
    row({visual_studio ? key(Qt::Key_F3) : key(Qt::Key_G, meta)}, {key(Qt::Key_F3)}, Action::find_next);
    row({visual_studio ? key(Qt::Key_F3, shift) : key(Qt::Key_G, meta | shift)}, {key(Qt::Key_F3, shift)},
        Action::find_previous);
}

// Gives several actions more than one stroke by repeating the action in separate rows; redo, for
// example, has Ctrl+Y, Ctrl+Shift+Z and Alt+Shift+Backspace in the non-mac flavour.
void add_visual_studio(const Flavoured& row)
{
    row({key(Qt::Key_Y, meta)}, {key(Qt::Key_Y, ctrl)}, Action::redo);
    row({key(Qt::Key_Z, meta | shift)}, {key(Qt::Key_Z, ctrl | shift)}, Action::redo);
    row({key(Qt::Key_L, meta)}, {key(Qt::Key_L, ctrl)}, Action::cut_line);
    row({key(Qt::Key_L, meta | shift)}, {key(Qt::Key_L, ctrl | shift)}, Action::delete_line);
    row({key(Qt::Key_H, meta)}, {key(Qt::Key_H, ctrl)}, Action::find_replace);
    row({key(Qt::Key_W, meta)}, {key(Qt::Key_W, ctrl)}, Action::close);
    row({key(Qt::Key_Return, shift)}, {key(Qt::Key_Return, shift)}, Action::new_line);
    row({key(Qt::Key_D, meta)}, {key(Qt::Key_D, ctrl)}, Action::duplicate_selection);
    row({key(Qt::Key_Up, alt)}, {key(Qt::Key_Up, alt)}, Action::move_lines_up);
    row({key(Qt::Key_Down, alt)}, {key(Qt::Key_Down, alt)}, Action::move_lines_down);
    row({key(Qt::Key_U, meta)}, {key(Qt::Key_U, ctrl)}, Action::lower_case);
    row({key(Qt::Key_U, meta | shift)}, {key(Qt::Key_U, ctrl | shift)}, Action::upper_case);
    row({}, {key(Qt::Key_Backspace, alt)}, Action::undo);
    row({}, {key(Qt::Key_Backspace, alt | shift)}, Action::redo);
    row({}, {key(Qt::Key_F4, ctrl)}, Action::close);
    // First stroke of the two-step shortcuts below. Two strokes in one list form a sequence, not
    // alternatives: Ctrl+K followed by Ctrl+N goes to the next bookmark. Binding this stroke alone
    // to an action would clash with all of them.
    const stroke_t mac_chord = key(Qt::Key_K, meta);
    const stroke_t other_chord = key(Qt::Key_K, ctrl);
    row({mac_chord, key(Qt::Key_K, meta)}, {other_chord, key(Qt::Key_K, ctrl)}, Action::toggle_bookmark);
    row({mac_chord, key(Qt::Key_N, meta)}, {other_chord, key(Qt::Key_N, ctrl)}, Action::next_bookmark);
    row({mac_chord, key(Qt::Key_P, meta)}, {other_chord, key(Qt::Key_P, ctrl)}, Action::previous_bookmark);
    row({mac_chord, key(Qt::Key_C, meta)}, {other_chord, key(Qt::Key_C, ctrl)}, Action::comment_lines);
    row({mac_chord, key(Qt::Key_U, meta)}, {other_chord, key(Qt::Key_U, ctrl)}, Action::uncomment_lines);
    row({mac_chord, key(Qt::Key_Slash, meta)}, {other_chord, key(Qt::Key_Slash, ctrl)},
        Action::toggle_line_comment);
    // Repeats the action with Shift held, which also serves keyboard layouts where the slash is a
    // shifted character.
    row({mac_chord, key(Qt::Key_Slash, meta | shift)}, {other_chord, key(Qt::Key_Slash, ctrl | shift)},
        Action::toggle_line_comment);
}

// Several rows differ by more than swapping meta for ctrl: redo is meta+Shift+Z against Ctrl+Y,
// and replace is meta+Alt+F against Ctrl+H. Check both columns when changing a row.
void add_vscode(const Flavoured& row)
{
    row({key(Qt::Key_Z, meta | shift)}, {key(Qt::Key_Y, ctrl)}, Action::redo);
    row({key(Qt::Key_L, meta)}, {key(Qt::Key_L, ctrl)}, Action::select_line);
    row({key(Qt::Key_K, meta | shift)}, {key(Qt::Key_K, ctrl | shift)}, Action::delete_line);
    row({key(Qt::Key_BracketRight, meta)}, {key(Qt::Key_BracketRight, ctrl)}, Action::tab);
    row({key(Qt::Key_BracketLeft, meta)}, {key(Qt::Key_BracketLeft, ctrl)}, Action::back_tab);
    row({key(Qt::Key_F, meta | alt)}, {key(Qt::Key_H, ctrl)}, Action::find_replace);
    row({key(Qt::Key_S, meta | shift)}, {key(Qt::Key_S, ctrl | shift)}, Action::save_as);
    row({key(Qt::Key_W, meta)}, {key(Qt::Key_W, ctrl)}, Action::close);
    row({key(Qt::Key_Up, alt)}, {key(Qt::Key_Up, alt)}, Action::move_lines_up);
    row({key(Qt::Key_Down, alt)}, {key(Qt::Key_Down, alt)}, Action::move_lines_down);
    row({key(Qt::Key_Return, meta | shift)}, {key(Qt::Key_Return, ctrl | shift)}, Action::insert_line_above);
    row({key(Qt::Key_Return, meta)}, {key(Qt::Key_Return, ctrl)}, Action::insert_line_below);
    // The chord starts with K without Shift, so it stays distinct from the delete-line stroke
    // above, which has Shift.
    row({key(Qt::Key_K, meta), key(Qt::Key_C, meta)}, {key(Qt::Key_K, ctrl), key(Qt::Key_C, ctrl)},
        Action::comment_lines);
    row({key(Qt::Key_K, meta), key(Qt::Key_U, meta)}, {key(Qt::Key_K, ctrl), key(Qt::Key_U, ctrl)},
        Action::uncomment_lines);
    row({key(Qt::Key_Up, alt | shift)}, {key(Qt::Key_Up, alt | shift)}, Action::duplicate_lines_up);
    row({key(Qt::Key_Down, alt | shift)}, {key(Qt::Key_Down, alt | shift)}, Action::duplicate_lines_down);
    row({key(Qt::Key_A, alt | shift)}, {key(Qt::Key_A, alt | shift)}, Action::toggle_block_comment);
    row({}, {key(Qt::Key_F4, ctrl)}, Action::close);
}

// Uses Ctrl+Shift with the arrows to move lines and Ctrl+Alt to duplicate them, where the VS Code
// rows use Alt and Alt+Shift.
void add_qt_creator(const Flavoured& row)
{
    row({key(Qt::Key_Z, meta | shift)}, {key(Qt::Key_Z, ctrl | shift)}, Action::redo);
    row({key(Qt::Key_W, meta)}, {key(Qt::Key_W, ctrl)}, Action::close);
    row({key(Qt::Key_Up, meta | alt)}, {key(Qt::Key_Up, ctrl | alt)}, Action::duplicate_lines_up);
    row({key(Qt::Key_Down, meta | alt)}, {key(Qt::Key_Down, ctrl | alt)}, Action::duplicate_lines_down);
    row({key(Qt::Key_Up, meta | shift)}, {key(Qt::Key_Up, ctrl | shift)}, Action::move_lines_up);
    row({key(Qt::Key_Down, meta | shift)}, {key(Qt::Key_Down, ctrl | shift)}, Action::move_lines_down);
    row({key(Qt::Key_Return, meta | shift)}, {key(Qt::Key_Return, ctrl | shift)}, Action::insert_line_above);
    row({key(Qt::Key_Return, meta)}, {key(Qt::Key_Return, ctrl)}, Action::insert_line_below);
    // The mac column uses ctrl here, not meta, and the other column uses alt; neither follows the
    // usual meta-for-ctrl pairing.
    row({key(Qt::Key_U, ctrl)}, {key(Qt::Key_U, alt)}, Action::lower_case);
    row({key(Qt::Key_U, ctrl | shift)}, {key(Qt::Key_U, alt | shift)}, Action::upper_case);
}

void add_jetbrains(const Flavoured& row)
{
    row({key(Qt::Key_Z, meta | shift)}, {key(Qt::Key_Z, ctrl | shift)}, Action::redo);
    // Ctrl+Y deletes a line in the non-mac flavour, so redo must stay on Ctrl+Shift+Z alone.
    row({key(Qt::Key_Backspace, meta)}, {key(Qt::Key_Y, ctrl)}, Action::delete_line);
    row({key(Qt::Key_R, meta)}, {key(Qt::Key_R, ctrl)}, Action::find_replace);
    row({key(Qt::Key_W, meta)}, {key(Qt::Key_F4, ctrl)}, Action::close);
    row({key(Qt::Key_F3)}, {key(Qt::Key_F11)}, Action::toggle_bookmark);
    row({key(Qt::Key_D, meta)}, {key(Qt::Key_D, ctrl)}, Action::duplicate_selection);
    row({key(Qt::Key_Up, alt | shift)}, {key(Qt::Key_Up, alt | shift)}, Action::move_lines_up);
    row({key(Qt::Key_Down, alt | shift)}, {key(Qt::Key_Down, alt | shift)}, Action::move_lines_down);
    row({key(Qt::Key_Slash, meta | alt)}, {key(Qt::Key_Slash, ctrl | shift)}, Action::toggle_block_comment);
    // Qt can report Shift+/ as Key_Question, the symbol produced, instead of Key_Slash, so this
    // row catches the same physical shortcut. The mac stroke above has no Shift and needs no such
    // twin.
    row({}, {key(Qt::Key_Question, ctrl | shift)}, Action::toggle_block_comment);
}

// Shares many strokes with the VS Code rows but not their chords: Ctrl+K, Ctrl+U makes text upper
// case here and uncomments lines there.
void add_sublime_text(const Flavoured& row)
{
    row({key(Qt::Key_Z, meta | shift)}, {key(Qt::Key_Z, ctrl | shift)}, Action::redo);
    row({key(Qt::Key_L, meta)}, {key(Qt::Key_L, ctrl)}, Action::select_line);
    // Both flavours use ctrl here, unlike the VS Code row for the same action, which has meta on
    // the mac.
    row({key(Qt::Key_K, ctrl | shift)}, {key(Qt::Key_K, ctrl | shift)}, Action::delete_line);
    row({key(Qt::Key_BracketRight, meta)}, {key(Qt::Key_BracketRight, ctrl)}, Action::tab);
    row({key(Qt::Key_BracketLeft, meta)}, {key(Qt::Key_BracketLeft, ctrl)}, Action::back_tab);
    row({key(Qt::Key_F, meta | alt)}, {key(Qt::Key_H, ctrl)}, Action::find_replace);
    row({key(Qt::Key_S, meta | shift)}, {key(Qt::Key_S, ctrl | shift)}, Action::save_as);
    row({key(Qt::Key_W, meta)}, {key(Qt::Key_W, ctrl)}, Action::close);
    row({key(Qt::Key_F2, meta)}, {key(Qt::Key_F2, ctrl)}, Action::toggle_bookmark);
    row({key(Qt::Key_F2)}, {key(Qt::Key_F2)}, Action::next_bookmark);
    row({key(Qt::Key_F2, shift)}, {key(Qt::Key_F2, shift)}, Action::previous_bookmark);
    row({key(Qt::Key_D, meta | shift)}, {key(Qt::Key_D, ctrl | shift)}, Action::duplicate_selection);
    row({key(Qt::Key_Up, meta | ctrl)}, {key(Qt::Key_Up, ctrl | shift)}, Action::move_lines_up);
    row({key(Qt::Key_Down, meta | ctrl)}, {key(Qt::Key_Down, ctrl | shift)}, Action::move_lines_down);
    row({key(Qt::Key_Return, meta | shift)}, {key(Qt::Key_Return, ctrl | shift)}, Action::insert_line_above);
    row({key(Qt::Key_Return, meta)}, {key(Qt::Key_Return, ctrl)}, Action::insert_line_below);
    row({key(Qt::Key_Slash, meta | shift)}, {key(Qt::Key_Slash, ctrl | shift)}, Action::toggle_block_comment);
    // The same shortcut as the row above, for when the shifted key arrives as a question mark;
    // here both flavours need it because both hold Shift.
    row({key(Qt::Key_Question, meta | shift)}, {key(Qt::Key_Question, ctrl | shift)},
        Action::toggle_block_comment);
    // Starts the sequences below; pressing the same stroke twice is itself one of them and deletes
    // to the right.
    const stroke_t mac_chord = key(Qt::Key_K, meta);
    const stroke_t other_chord = key(Qt::Key_K, ctrl);
    row({mac_chord, key(Qt::Key_K, meta)}, {other_chord, key(Qt::Key_K, ctrl)}, Action::delete_line_right);
    row({mac_chord, key(Qt::Key_Backspace, meta)}, {other_chord, key(Qt::Key_Backspace, ctrl)},
        Action::delete_line_left);
    row({mac_chord, key(Qt::Key_U, meta)}, {other_chord, key(Qt::Key_U, ctrl)}, Action::upper_case);
    row({mac_chord, key(Qt::Key_L, meta)}, {other_chord, key(Qt::Key_L, ctrl)}, Action::lower_case);
    row({}, {key(Qt::Key_F4, ctrl)}, Action::close);
}

}

void add_conventional(Bindings& bindings, Scheme scheme, bool mac)
{
    // True for VS Code and Sublime Text only. The last argument of the next call is likewise false
    // for Qt Creator alone, so a new scheme gets false for the first and true for the second
    // unless it is named here.
    const bool word_end = scheme == Scheme::vscode || scheme == Scheme::sublime_text;
    add_entry_navigation(bindings, mac, word_end, scheme != Scheme::qt_creator);
    add_entry_editing(bindings, mac);
    const Flavoured row{bindings, mac};
    add_common(row, scheme);
    switch (scheme) {
    case Scheme::visual_studio:
        add_visual_studio(row);
        break;
    case Scheme::vscode:
        add_vscode(row);
        break;
    case Scheme::qt_creator:
        add_qt_creator(row);
        break;
    case Scheme::jetbrains:
        add_jetbrains(row);
        break;
    case Scheme::sublime_text:
        add_sublime_text(row);
        break;
    // A scheme without a case still gets the navigation, editing and common rows added above, but
    // nothing of its own.
    default:
        break;
    }
}

}
