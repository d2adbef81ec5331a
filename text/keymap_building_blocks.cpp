/*
 * Appends groups of key bindings to a caller's list: single bindings, move and select pairs,
 * Emacs-style meta keys, and the navigation and editing keys of a text entry. The mac flag decides
 * the modifiers, with word actions on alt there and on ctrl elsewhere. Nothing is looked up or
 * replaced, so calling a group twice adds its bindings twice.
 */
#include "text/keymap_building_blocks.h"

namespace qvx::text_keybindings::detail {

// The strokes keep their order, so Escape followed by a character is stored as a sequence with
// count 2. The list must fit into binding.strokes.
void add(Bindings& bindings, Context context, std::initializer_list<stroke_t> strokes, Action action,
         std::int32_t argument)
{
    binding_t binding;
    binding.context = context;
    std::uint8_t count = 0;
    for (const stroke_t& stroke : strokes)
        binding.strokes[count++] = stroke;
    binding.count = count;
    binding.action = action;
    binding.argument = argument;
    bindings.push_back(binding);
}

// Adds the pair that differs only in shift: with ctrl and Left, ctrl+Left moves and
// ctrl+shift+Left selects.
void add_movement(Bindings& bindings, std::uint32_t key_code, std::uint32_t modifiers, Action move,
                  Action select)
{
    add(bindings, {key(key_code, modifiers)}, move);
    add(bindings, {key(key_code, modifiers | shift)}, select);
}

// The Escape sequence uses the character and the alt chord uses the key code, so both must be
// given for the same action.
void add_emacs_meta(Bindings& bindings, bool mac, Action action, char32_t character, std::uint32_t key_code,
                    bool with_shift)
{
    add(bindings, {key(Qt::Key_Escape), text(character)}, action);
    // On a Mac only the Escape sequence is bound, and with_shift has no effect.
    if (mac)
        return;
    add(bindings, {key(key_code, alt)}, action);
    if (with_shift)
        add(bindings, {key(key_code, alt | shift)}, action);
}

// word_end matters only off the Mac, where it chooses between stopping at word ends and the plain
// word movement to the right; meta_vertical_select matters only on the Mac.
void add_entry_navigation(Bindings& bindings, bool mac, bool word_end, bool meta_vertical_select)
{
    const std::uint32_t word = mac ? alt : ctrl;
    add_movement(bindings, Qt::Key_Left, 0, Action::move_left, Action::select_left);
    add_movement(bindings, Qt::Key_Right, 0, Action::move_right, Action::select_right);
    add_movement(bindings, Qt::Key_Up, 0, Action::move_up, Action::select_up);
    add_movement(bindings, Qt::Key_Down, 0, Action::move_down, Action::select_down);
    add_movement(bindings, Qt::Key_Home, 0, Action::move_home, Action::select_home);
    add_movement(bindings, Qt::Key_End, 0, Action::move_line_end, Action::select_line_end);
    add_movement(bindings, Qt::Key_PageUp, 0, Action::move_page_up, Action::select_page_up);
    add_movement(bindings, Qt::Key_PageDown, 0, Action::move_page_down, Action::select_page_down);
    add_movement(bindings, Qt::Key_Left, word, Action::move_word_left, Action::select_word_left);
    if (mac || word_end)
        add_movement(bindings, Qt::Key_Right, word, Action::move_word_end_right,
                     Action::select_word_end_right);
    else
        add_movement(bindings, Qt::Key_Right, word, Action::move_word_right, Action::select_word_right);
    if (!mac) {
        add_movement(bindings, Qt::Key_Home, ctrl, Action::move_document_start,
                     Action::select_document_start);
        add_movement(bindings, Qt::Key_End, ctrl, Action::move_document_end, Action::select_document_end);
        // Everything below is for the Mac alone, where meta takes over the line and document
        // jumps.
        return;
    }
    add_movement(bindings, Qt::Key_Left, meta, Action::move_home, Action::select_home);
    add_movement(bindings, Qt::Key_Right, meta, Action::move_line_end, Action::select_line_end);
    // Bound without add_movement, because that would add the shift variants too; these come only
    // with meta_vertical_select, which otherwise leaves the two chords unbound here.
    add(bindings, {key(Qt::Key_Up, meta)}, Action::move_document_start);
    add(bindings, {key(Qt::Key_Down, meta)}, Action::move_document_end);
    if (meta_vertical_select) {
        add(bindings, {key(Qt::Key_Up, meta | shift)}, Action::select_document_start);
        add(bindings, {key(Qt::Key_Down, meta | shift)}, Action::select_document_end);
    }
    add_movement(bindings, Qt::Key_Home, meta, Action::move_document_start, Action::select_document_start);
    add_movement(bindings, Qt::Key_End, meta, Action::move_document_end, Action::select_document_end);
}

void add_entry_editing(Bindings& bindings, bool mac)
{
    const std::uint32_t word = mac ? alt : ctrl;
    add(bindings, {key(Qt::Key_Backspace)}, Action::delete_back);
    // Shift held down by accident must not turn Backspace into an unbound key, so both delete
    // backwards.
    add(bindings, {key(Qt::Key_Backspace, shift)}, Action::delete_back);
    add(bindings, {key(Qt::Key_Delete)}, Action::delete_forward);
    add(bindings, {key(Qt::Key_Return)}, Action::new_line);
    add(bindings, {key(Qt::Key_Tab)}, Action::tab);
    add(bindings, {key(Qt::Key_Tab, shift)}, Action::back_tab);
    add(bindings, {key(Qt::Key_Backspace, word)}, Action::delete_word_left);
    add(bindings, {key(Qt::Key_Delete, word)}, Action::delete_word_right);
}

}
