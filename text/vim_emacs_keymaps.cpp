/*
 * Fills the binding tables for the Vim and Emacs schemes. Vim spreads its bindings over three
 * contexts: shared motions go into normal and visual mode, then each mode gets its own commands.
 * Emacs builds on chords instead, with Ctrl+X and Escape as leading strokes. Keymap::create calls
 * these builders first, then adds bookmark defaults and validates, so a duplicate or a chord that
 * clashes with a shorter binding here costs the whole scheme its keymap.
 */
#include "text/keymap_building_blocks.h"

namespace qvx::text_keybindings::detail {
namespace {

// Motions, operators and single-key commands that normal and visual mode share.
void add_vim_motions(Bindings& bindings, Context context)
{
    const auto bind = [&](std::initializer_list<stroke_t> strokes, Action action) {
        add(bindings, context, strokes, action);
    };
    bind({key(Qt::Key_Escape)}, Action::vim_escape);
    // Letters are bound as text, so case alone separates commands: "w" and "W" are different code
    // points and need no Shift modifier.
    bind({text('h')}, Action::vim_left);
    bind({text('j')}, Action::vim_down);
    bind({text('k')}, Action::vim_up);
    bind({text('l')}, Action::vim_right);
    bind({key(Qt::Key_Left)}, Action::vim_left);
    bind({key(Qt::Key_Down)}, Action::vim_down);
    bind({key(Qt::Key_Up)}, Action::vim_up);
    bind({key(Qt::Key_Right)}, Action::vim_right);
    bind({text('w')}, Action::vim_word_forward);
    bind({text('b')}, Action::vim_word_backward);
    bind({text('e')}, Action::vim_word_end);
    bind({text('W')}, Action::vim_big_word_forward);
    bind({text('B')}, Action::vim_big_word_backward);
    bind({text('E')}, Action::vim_big_word_end);
    bind({text('f')}, Action::vim_find_char);
    bind({text('F')}, Action::vim_find_char_backward);
    bind({text('t')}, Action::vim_till_char);
    bind({text('T')}, Action::vim_till_char_backward);
    bind({text(';')}, Action::vim_repeat_find);
    bind({text(',')}, Action::vim_repeat_find_reverse);
    bind({text('%')}, Action::vim_match_pair);
    bind({text('0')}, Action::vim_line_start);
    bind({text('^')}, Action::vim_first_non_blank);
    bind({text('$')}, Action::vim_line_end);
    // "g" only ever starts a chord here. Binding it alone in either mode would make it a prefix of
    // this one and of "g J" below, and validation would fail.
    bind({text('g'), text('g')}, Action::vim_first_line);
    bind({text('G')}, Action::vim_last_line);
    bind({text('d')}, Action::vim_delete);
    bind({text('c')}, Action::vim_change);
    bind({text('y')}, Action::vim_yank);
    bind({text('>')}, Action::vim_indent);
    bind({text('<')}, Action::vim_outdent);
    bind({text('v')}, Action::vim_visual);
    bind({text('V')}, Action::vim_visual_line);
    bind({text('x')}, Action::vim_delete_char);
    bind({text('X')}, Action::vim_delete_char_before);
    bind({text('D')}, Action::vim_delete_to_line_end);
    bind({text('C')}, Action::vim_change_to_line_end);
    bind({text('s')}, Action::vim_substitute_char);
    bind({text('S')}, Action::vim_substitute_line);
    bind({text('r')}, Action::vim_replace_char);
    bind({text('J')}, Action::vim_join_lines);
    bind({text('g'), text('J')}, Action::vim_join_lines_raw);
    bind({text('/')}, Action::find);
    bind({text('n')}, Action::find_next);
    bind({text('N')}, Action::find_previous);
    // Starts at 1 because "0" is already bound to vim_line_start above, and a second binding for
    // it would be rejected as a duplicate. The digit's value travels in the argument, so "7"
    // delivers 7.
    for (char32_t digit = '1'; digit <= '9'; ++digit)
        add(bindings, context, {text(digit)}, Action::vim_count_digit, std::int32_t(digit - '0'));
}

}

// Adds the shared bindings first and the commands of a single mode afterwards. The order does not
// affect matching, but it does decide which of several strokes shortcut_label shows for an action.
void add_vim(Bindings& bindings, bool mac)
{
    // Only the save shortcuts below follow the platform's main modifier; redo uses Control on
    // macOS too.
    const std::uint32_t primary = mac ? meta : ctrl;
    add_entry_navigation(bindings, mac, false, true);
    add_entry_editing(bindings, mac);
    add(bindings, {key(Qt::Key_Escape)}, Action::vim_escape);
    // Lookup considers only the current context, so saving has to be bound in each of the three to
    // work in every mode.
    for (const Context context : {Context::editing, Context::vim_normal, Context::vim_visual}) {
        add(bindings, context, {key(Qt::Key_S, primary)}, Action::save);
        add(bindings, context, {key(Qt::Key_S, primary | shift)}, Action::save_as);
    }
    add_vim_motions(bindings, Context::vim_normal);
    add_vim_motions(bindings, Context::vim_visual);

    const Context normal = Context::vim_normal;
    add(bindings, normal, {text(':')}, Action::vim_command_line);
    // Both closing commands start with "Z", which must therefore stay unbound as a single stroke
    // in normal mode.
    add(bindings, normal, {text('Z'), text('Z')}, Action::vim_save_and_close);
    add(bindings, normal, {text('Z'), text('Q')}, Action::vim_discard_and_close);
    add(bindings, normal, {text('i')}, Action::vim_insert);
    add(bindings, normal, {text('a')}, Action::vim_append);
    add(bindings, normal, {text('I')}, Action::vim_insert_at_line_start);
    add(bindings, normal, {text('A')}, Action::vim_append_at_line_end);
    add(bindings, normal, {text('o')}, Action::vim_open_line_below);
    add(bindings, normal, {text('O')}, Action::vim_open_line_above);

    const Context visual = Context::vim_visual;
    // The same letters "o", "i" and "a" mean something else in normal mode. That is no clash,
    // since bindings are compared only within one context.
    add(bindings, visual, {text('o')}, Action::vim_visual_swap_ends);
    add(bindings, visual, {text('i')}, Action::vim_inner_object);
    add(bindings, visual, {text('a')}, Action::vim_around_object);

    add(bindings, normal, {text('p')}, Action::vim_paste_after);
    add(bindings, normal, {text('P')}, Action::vim_paste_before);
    // Undo, redo and the paste commands are added for normal mode only; the same strokes match
    // none of the bindings added here for visual mode.
    add(bindings, normal, {text('u')}, Action::undo);
    add(bindings, normal, {key(Qt::Key_R, ctrl)}, Action::redo);
}

// Many commands have several strokes. Among equals the first one added supplies the shortcut
// label, so reordering the lines changes what is displayed.
void add_emacs(Bindings& bindings, bool mac)
{
    add_entry_navigation(bindings, mac, true, true);

    add(bindings, {key(Qt::Key_Backspace)}, Action::delete_back);
    add(bindings, {key(Qt::Key_Delete)}, Action::delete_forward);
    add(bindings, {key(Qt::Key_D, ctrl)}, Action::delete_forward);
    add(bindings, {key(Qt::Key_Return)}, Action::new_line);
    // This claims Ctrl+M, so the bookmark defaults leave toggle_bookmark without a stroke in this
    // scheme.
    add(bindings, {key(Qt::Key_M, ctrl)}, Action::new_line);
    add(bindings, {key(Qt::Key_J, ctrl)}, Action::new_line);
    add(bindings, {key(Qt::Key_Tab)}, Action::tab);
    add(bindings, {key(Qt::Key_Tab, shift)}, Action::back_tab);
    add(bindings, {key(Qt::Key_B, ctrl)}, Action::move_left);
    add(bindings, {key(Qt::Key_F, ctrl)}, Action::move_right);
    add(bindings, {key(Qt::Key_P, ctrl)}, Action::move_up);
    add(bindings, {key(Qt::Key_N, ctrl)}, Action::move_down);
    add(bindings, {key(Qt::Key_A, ctrl)}, Action::move_line_start);
    add(bindings, {key(Qt::Key_E, ctrl)}, Action::move_line_end);
    add(bindings, {key(Qt::Key_V, ctrl)}, Action::move_page_down);
    add(bindings, {key(Qt::Key_K, ctrl)}, Action::kill_line);
    add(bindings, {key(Qt::Key_W, ctrl)}, Action::cut);
    add(bindings, {key(Qt::Key_Y, ctrl)}, Action::paste);
    add(bindings, {key(Qt::Key_Slash, ctrl)}, Action::undo);
    // With Control held, stroke_from_event keeps Shift as a modifier instead of folding it into
    // the character. Layouts that need Shift for the underscore thus produce a different stroke
    // from those that do not, and both are bound.
    add(bindings, {key(Qt::Key_Underscore, ctrl)}, Action::undo);
    add(bindings, {key(Qt::Key_Underscore, ctrl | shift)}, Action::undo);
    add(bindings, {key(Qt::Key_S, ctrl)}, Action::find);
    add(bindings, {key(Qt::Key_R, ctrl)}, Action::find_previous);
    add(bindings, {key(Qt::Key_G, ctrl)}, Action::cancel);
    add(bindings, {key(Qt::Key_Space, ctrl)}, Action::set_mark);
    // Bound with and without Shift for the same reason as the underscore above.
    add(bindings, {key(Qt::Key_At, ctrl)}, Action::set_mark);
    add(bindings, {key(Qt::Key_At, ctrl | shift)}, Action::set_mark);
    // Escape leads chords in this scheme, so it takes two presses to cancel; a binding for Escape
    // alone would be a prefix of this one and invalidate the table.
    add(bindings, {key(Qt::Key_Escape), key(Qt::Key_Escape)}, Action::cancel);
    // Ctrl+X likewise must have no binding of its own. In the chords below, a plain second letter
    // is written as text, because an unmodified letter arrives as a text stroke, while one held
    // with Control arrives as a key stroke.
    const stroke_t prefix = key(Qt::Key_X, ctrl);
    add(bindings, {prefix, text('h')}, Action::select_all);
    add(bindings, {prefix, text('u')}, Action::undo);
    add(bindings, {prefix, key(Qt::Key_S, ctrl)}, Action::save);
    add(bindings, {prefix, key(Qt::Key_W, ctrl)}, Action::save_as);
    add(bindings, {prefix, text('k')}, Action::close);

    // These calls name the command both as a character and as a Qt key, the two forms a stroke can
    // take.
    add_emacs_meta(bindings, mac, Action::move_word_left, 'b', Qt::Key_B, false);
    add_emacs_meta(bindings, mac, Action::move_word_end_right, 'f', Qt::Key_F, false);
    add_emacs_meta(bindings, mac, Action::move_page_up, 'v', Qt::Key_V, false);
    add_emacs_meta(bindings, mac, Action::move_document_start, '<', Qt::Key_Less, true);
    add_emacs_meta(bindings, mac, Action::move_document_end, '>', Qt::Key_Greater, true);
    add_emacs_meta(bindings, mac, Action::copy, 'w', Qt::Key_W, false);
    add_emacs_meta(bindings, mac, Action::kill_word_right, 'd', Qt::Key_D, false);
    add_emacs_meta(bindings, mac, Action::find_replace, '%', Qt::Key_Percent, true);

    // The Escape chord is available on both platforms, while Alt+Backspace is added only off
    // macOS.
    add(bindings, {key(Qt::Key_Escape), key(Qt::Key_Backspace)}, Action::kill_word_left);
    if (!mac)
        add(bindings, {key(Qt::Key_Backspace, alt)}, Action::kill_word_left);
}

}
