/*
 * Builds the strokes and entries from which key binding tables are put together. A stroke comes
 * from one of two helpers, for a key with modifiers or for a typed character, and strokes reach a
 * table in a braced list together with an action. The three-argument overload fills in the editing
 * context.
 */
#pragma once

#include "text/text_keybindings.h"

#include <Qt>

#include <initializer_list>

namespace qvx::text_keybindings::detail {

// Qt's modifier flags as plain integers, so that they can be combined with | and stored in a
// stroke.
inline constexpr std::uint32_t shift = Qt::ShiftModifier;
inline constexpr std::uint32_t ctrl = Qt::ControlModifier;
inline constexpr std::uint32_t alt = Qt::AltModifier;
inline constexpr std::uint32_t meta = Qt::MetaModifier;

inline constexpr stroke_t key(std::uint32_t key, std::uint32_t modifiers = 0)
{
    return stroke_t{key, modifiers, false};
}

// A character stroke carries no modifiers; the true in its last field tells it from a key stroke,
// whose first number is a key code.
inline constexpr stroke_t text(char32_t character)
{
    return stroke_t{std::uint32_t(character), 0, true};
}

using Bindings = std::vector<binding_t>;

void add(Bindings& bindings, Context context, std::initializer_list<stroke_t> strokes, Action action,
         std::int32_t argument = 0);

// The argument stays at its default of 0; a binding for another context or with an argument needs
// the longer overload.
inline void add(Bindings& bindings, std::initializer_list<stroke_t> strokes, Action action)
{
    add(bindings, Context::editing, strokes, action);
}

void add_movement(Bindings& bindings, std::uint32_t key, std::uint32_t modifiers, Action move, Action select);
void add_emacs_meta(Bindings& bindings, bool mac, Action action, char32_t character, std::uint32_t key,
                    bool with_shift);
void add_entry_navigation(Bindings& bindings, bool mac, bool word_end, bool meta_vertical_select);
void add_entry_editing(Bindings& bindings, bool mac);

// Within a context no sequence may equal or start another; every binding has 1 to 3 strokes and an action.
bool bindings_valid(const Bindings& bindings);

void add_conventional(Bindings& bindings, Scheme scheme, bool mac);
void add_vim(Bindings& bindings, bool mac);
void add_emacs(Bindings& bindings, bool mac);

}
