/*
 * Answers a few messages on the engine's behalf by combining older ones. A table maps each message
 * number to a function, and the two selection functions rely on how SCI_SETSELECTIONMODE affects
 * the move-extends flag.
 */
#include "quillpane/emulated_messages.h"

#include "quillpane/scintilla_engine.h"

#include <array>

namespace quillpane {
namespace {

bool move_extends(const ScintillaEditBase& engine)
{
    return engine.send(SCI_GETMOVEEXTENDSSELECTION) != 0;
}

// Setting the mode in force toggles move-extends; a new mode switches it on.
sptr_t change_selection_mode(const ScintillaEditBase& engine, uptr_t mode, bool)
{
    const bool before = move_extends(engine);
    engine.send(SCI_SETSELECTIONMODE, mode);
    // Sending the mode again toggles the flag back. If it was off, a new mode turns it on and the
    // repeat turns it off.
    if (move_extends(engine) != before)
        engine.send(SCI_SETSELECTIONMODE, mode);
    return 0;
}

sptr_t set_move_extends(const ScintillaEditBase& engine, uptr_t extends, bool)
{
    // Sending the current mode again flips the flag and keeps the mode, so it is done only when
    // the flag differs.
    if (move_extends(engine) != (extends != 0))
        engine.send(SCI_SETSELECTIONMODE, static_cast<uptr_t>(engine.send(SCI_GETSELECTIONMODE)));
    return 0;
}

// The item tracks the input-method pre-edit itself, which is the engine's tentative undo state.
sptr_t undo_tentative(const ScintillaEditBase&, uptr_t, bool composing)
{
    // -1 means that no tentative undo is active.
    return composing ? 0 : -1;
}

struct Emulated_message {
    unsigned int message;
    sptr_t (*answer)(const ScintillaEditBase& engine, uptr_t wParam, bool composing);
};

constexpr std::array<Emulated_message, 3> emulated_messages{{
    {SCI_CHANGESELECTIONMODE, change_selection_mode},
    {SCI_SETMOVEEXTENDSSELECTION, set_move_extends},
    {SCI_GETUNDOTENTATIVE, undo_tentative},
}};

} // namespace

std::optional<sptr_t> emulate_message(const ScintillaEditBase& engine, unsigned int message, uptr_t wParam,
                                      bool composing)
{
    for (const auto& emulated : emulated_messages)
        if (emulated.message == message)
            return emulated.answer(engine, wParam, composing);
    // An empty result differs from an answer of 0.
    return std::nullopt;
}

} // namespace quillpane
