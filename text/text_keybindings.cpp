/*
 * Turns key events into normalised strokes, builds one table of bindings per scheme, and looks
 * strokes up in it. Keymap::create collects the scheme's bindings, fills in bookmark defaults and
 * validates the result before a keymap exists. A key press then goes through stroke_from_event to
 * Keymap::match, where the caller supplies the strokes still pending from an unfinished chord. The
 * resulting action may translate to a Scintilla message through scintilla_message, where 0 means
 * there is none. Matching relies on validation having ruled out bindings that are a prefix of one
 * another.
 */
#include "text/text_keybindings.h"

#include "text/keymap_building_blocks.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>

#include <Scintilla.h>

#include <algorithm>

namespace qvx::text_keybindings {
namespace {

// Actions 2 to 77 in order; 0 where the command layer carries the action out itself.
constexpr std::array<std::uint16_t, 76> k_scintilla_messages{SCI_CHARLEFT,
                                                             SCI_CHARRIGHT,
                                                             SCI_LINEUP,
                                                             SCI_LINEDOWN,
                                                             SCI_WORDLEFT,
                                                             SCI_WORDRIGHT,
                                                             SCI_WORDRIGHTEND,
                                                             SCI_HOME,
                                                             SCI_VCHOME,
                                                             SCI_LINEEND,
                                                             SCI_DOCUMENTSTART,
                                                             SCI_DOCUMENTEND,
                                                             SCI_PAGEUP,
                                                             SCI_PAGEDOWN,
                                                             SCI_CHARLEFTEXTEND,
                                                             SCI_CHARRIGHTEXTEND,
                                                             SCI_LINEUPEXTEND,
                                                             SCI_LINEDOWNEXTEND,
                                                             SCI_WORDLEFTEXTEND,
                                                             SCI_WORDRIGHTEXTEND,
                                                             SCI_WORDRIGHTENDEXTEND,
                                                             SCI_HOMEEXTEND,
                                                             SCI_VCHOMEEXTEND,
                                                             SCI_LINEENDEXTEND,
                                                             SCI_DOCUMENTSTARTEXTEND,
                                                             SCI_DOCUMENTENDEXTEND,
                                                             SCI_PAGEUPEXTEND,
                                                             SCI_PAGEDOWNEXTEND,
                                                             SCI_SELECTALL,
                                                             0,
                                                             SCI_DELETEBACK,
                                                             SCI_CLEAR,
                                                             SCI_DELWORDLEFT,
                                                             SCI_DELWORDRIGHT,
                                                             SCI_LINEDELETE,
                                                             SCI_DELLINELEFT,
                                                             SCI_DELLINERIGHT,
                                                             SCI_CUT,
                                                             SCI_COPY,
                                                             0,
                                                             0,
                                                             SCI_PASTE,
                                                             SCI_LINECUT,
                                                             SCI_LINECOPY,
                                                             0,
                                                             0,
                                                             0,
                                                             SCI_UNDO,
                                                             SCI_REDO,
                                                             SCI_TAB,
                                                             SCI_BACKTAB,
                                                             SCI_NEWLINE,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             0,
                                                             SCI_SELECTIONDUPLICATE,
                                                             0,
                                                             0,
                                                             SCI_MOVESELECTEDLINESUP,
                                                             SCI_MOVESELECTEDLINESDOWN,
                                                             0,
                                                             0,
                                                             SCI_LOWERCASE,
                                                             SCI_UPPERCASE};

// Runs after the scheme's own bindings are in place, so the scheme wins whenever it already uses
// one of these strokes. The Emacs table, for instance, binds Ctrl+M to new_line, so
// toggle_bookmark gets no default there. Each context needs its own call because lookup never
// crosses contexts.
void add_bookmark_defaults(std::vector<binding_t>& bindings, Context context)
{
    using namespace detail;
    for (const auto& [stroke, action] : {std::pair{key(Qt::Key_M, ctrl), Action::toggle_bookmark},
                                         std::pair{key(Qt::Key_Period, ctrl), Action::next_bookmark},
                                         std::pair{key(Qt::Key_Comma, ctrl), Action::previous_bookmark}}) {
        // Comparing the first stroke alone also catches chords: a one-stroke default equal to the
        // start of a longer binding would be a prefix clash, and create would then return no
        // keymap at all.
        const bool taken = std::any_of(bindings.begin(), bindings.end(), [&](const binding_t& binding) {
            return binding.context == context && binding.strokes[0] == stroke;
        });
        if (!taken)
            add(bindings, context, {stroke}, action);
    }
}

}

// Accepts a table only if every binding has one to three strokes and a real action, and no binding
// in a context equals or begins another. Keymap::match depends on this to stop at its first hit.
// An empty table passes. The pairwise comparison is quadratic, which matters only when a keymap is
// created.
bool detail::bindings_valid(const std::vector<binding_t>& bindings)
{
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const binding_t& binding = bindings[i];
        if (binding.count == 0 || binding.count > 3 || binding.action == Action::none)
            return false;
        for (std::size_t j = 0; j < i; ++j) {
            const binding_t& earlier = bindings[j];
            if (earlier.context != binding.context)
                continue;
            // Comparing over the shorter length finds duplicates and prefixes in one test. Vim's
            // "g g" and "g J" share a first stroke but differ within the two compared, so both may
            // stay; a lone "g" would be compared over one stroke and rejected. Both counts have
            // passed the range check by now, so the comparison stays inside the three-element
            // arrays.
            const std::uint8_t shorter = std::min(earlier.count, binding.count);
            if (std::equal(binding.strokes.begin(), binding.strokes.begin() + shorter,
                           earlier.strokes.begin()))
                return false;
        }
    }
    return true;
}

std::optional<Scheme> scheme_from_id(const QString& id)
{
    for (const auto& [scheme, scheme_id] : detail::k_scheme_ids) {
        if (id == QLatin1String(scheme_id))
            return scheme;
    }
    return std::nullopt;
}

// Spells the modifiers in a fixed order, then the key. The mac flag changes only the names of Meta
// and Alt; Control keeps its name because strokes hold the physical key.
QString detail::stroke_label(const stroke_t& stroke, bool mac)
{
    QString label;
    if (stroke.modifiers & Qt::ControlModifier)
        label += QStringLiteral("Ctrl+");
    if (stroke.modifiers & Qt::MetaModifier)
        label += mac ? QStringLiteral("Cmd+") : QStringLiteral("Meta+");
    if (stroke.modifiers & Qt::AltModifier)
        label += mac ? QStringLiteral("Option+") : QStringLiteral("Alt+");
    if (stroke.modifiers & Qt::ShiftModifier)
        label += QStringLiteral("Shift+");
    // A text stroke stores a Unicode code point, so it is shown as that character: a capital G
    // reads "G", without "Shift+". Other strokes store a Qt key code, passed here without
    // modifiers because those are already in the label.
    if (stroke.text)
        label += QString::fromUcs4(reinterpret_cast<const char32_t*>(&stroke.key), 1);
    else
        label += QKeySequence(int(stroke.key)).toString(QKeySequence::PortableText);
    return label;
}

// Reduces an event to the one form that bindings are compared against. The order matters:
// modifiers and key codes are normalised first, and only then is it decided whether the stroke
// counts as text or as a key.
stroke_t detail::stroke_from_event(const QKeyEvent& event, bool swap_control_and_meta)
{
    std::uint32_t modifiers = event.modifiers();
    if (swap_control_and_meta) {
        // Both bits are read before either is cleared, so the exchange also holds when both keys
        // are down. With swapping on, Command+S arrives as Control plus S and leaves as Meta plus
        // S.
        const std::uint32_t control = modifiers & Qt::ControlModifier;
        const std::uint32_t command = modifiers & Qt::MetaModifier;
        modifiers &= ~std::uint32_t(Qt::ControlModifier | Qt::MetaModifier);
        modifiers |= (control ? std::uint32_t(Qt::MetaModifier) : 0) |
                     (command ? std::uint32_t(Qt::ControlModifier) : 0);
    }
    // The keypad flag has to go before the text test below, or a keypad digit would count as
    // modified and never become a text stroke. It would also keep arrow keys on macOS, which Qt
    // flags as keypad keys, from equalling their bindings.
    modifiers &= ~std::uint32_t(Qt::KeypadModifier);

    std::uint32_t key_code = std::uint32_t(event.key());
    // Pressing a modifier by itself is reported as a key too, so its code needs the same exchange
    // as the flags.
    if (swap_control_and_meta && key_code == Qt::Key_Control)
        key_code = Qt::Key_Meta;
    else if (swap_control_and_meta && key_code == Qt::Key_Meta)
        key_code = Qt::Key_Control;
    // Both Enter keys share one code from here on, so a binding on Return serves the keypad as
    // well.
    if (key_code == Qt::Key_Enter)
        key_code = Qt::Key_Return;
    // Qt reports Shift+Tab as a separate key. Rewriting it as Tab with Shift lets it match
    // bindings written that way, such as back_tab in the Emacs table.
    if (key_code == Qt::Key_Backtab) {
        key_code = Qt::Key_Tab;
        modifiers |= Qt::ShiftModifier;
    }

    // With at most Shift held, the typed character identifies the stroke and Shift is dropped,
    // since the character already reflects it: Shift+G becomes the text "G" with no modifiers.
    // This makes symbols independent of where the layout puts them.
    if ((modifiers & ~std::uint32_t(Qt::ShiftModifier)) == 0) {
        // Counting code points rather than UTF-16 units lets a character outside the basic plane
        // count as one. Tab, Return and Escape produce control characters or no text, fail the
        // printable test and stay key strokes.
        const QList<uint> code_points = event.text().toUcs4();
        if (code_points.size() == 1 && QChar::isPrint(code_points[0]))
            return stroke_t{code_points[0], 0, true};
    }
    return stroke_t{key_code, modifiers, false};
}

stroke_t stroke_from_event(const QKeyEvent& event)
{
    // The exchange is undone only if Qt made it: on macOS, and unless the application has told Qt
    // to leave Control and Command alone.
    return detail::stroke_from_event(event,
                                     detail::k_qt_swaps_control_and_meta &&
                                         !QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta));
}

// Subtracts 2 to index the table, so undo, with value 49, reads entry 47, SCI_UNDO. Values outside
// 2 to 77, including none, cancel and the vim actions, yield the same 0 as a table entry without a
// message.
std::uint32_t scintilla_message(Action action)
{
    const auto value = std::uint32_t(action);
    if (value < 2 || value > 77)
        return 0;
    return k_scintilla_messages[value - 2];
}

std::optional<Keymap> Keymap::create(Scheme scheme, bool mac)
{
    std::vector<binding_t> bindings;
    switch (scheme) {
    case Scheme::default_scheme:
        // The default scheme is an empty but valid keymap: it matches no stroke and does not
        // receive the bookmark defaults either.
        return Keymap({}, mac);
    case Scheme::visual_studio:
    case Scheme::vscode:
    case Scheme::qt_creator:
    case Scheme::jetbrains:
    case Scheme::sublime_text:
        detail::add_conventional(bindings, scheme, mac);
        break;
    case Scheme::vim:
        detail::add_vim(bindings, mac);
        break;
    case Scheme::emacs:
        detail::add_emacs(bindings, mac);
        break;
    default:
        return std::nullopt;
    }
    add_bookmark_defaults(bindings, Context::editing);
    // Vim is the one scheme here that gets the defaults in three contexts; otherwise they would
    // stop working on leaving the editing context.
    if (scheme == Scheme::vim) {
        add_bookmark_defaults(bindings, Context::vim_normal);
        add_bookmark_defaults(bindings, Context::vim_visual);
    }
    // Validation comes last so that it also covers the bookmark defaults.
    if (!detail::bindings_valid(bindings))
        return std::nullopt;
    return Keymap(std::move(bindings), mac);
}

// Tests whether the pending strokes followed by next complete a binding or begin one. In the Emacs
// table Ctrl+X alone gives prefix; with Ctrl+X pending, Ctrl+S gives full and the save action. The
// caller keeps the pending strokes, as the keymap holds no state between calls.
match_t Keymap::match(std::span<const stroke_t> pending, stroke_t next, Context context) const
{
    const std::size_t n = pending.size();
    for (const binding_t& binding : bindings_) {
        // Skipping bindings no longer than the pending strokes keeps the comparison and the
        // strokes[n] access below in bounds, even for an overlong pending sequence.
        if (binding.context != context || binding.count <= n)
            continue;
        if (!std::equal(pending.begin(), pending.end(), binding.strokes.begin()) ||
            binding.strokes[n] != next)
            continue;
        if (binding.count == n + 1)
            return match_t{match_t::full, binding.action, binding.argument};
        // Returning at once is enough: in a validated table no other binding of this context can
        // be complete at a point where this one still needs strokes.
        return match_t{match_t::prefix, Action::none, 0};
    }
    return match_t{};
}

// Labels the first fitting binding in table order, so the order in which a scheme adds
// alternatives decides which one is displayed. Chord strokes are joined with a comma, as in
// "Ctrl+X, Ctrl+S". The string is empty if the context has no such binding.
QString Keymap::shortcut_label(Action action, Context context) const
{
    const auto fits = [&](const binding_t& binding) {
        if (binding.context != context)
            return false;
        // Asking for cut or copy also accepts the variants that fall back to the line, so a scheme
        // binding only those still shows a shortcut.
        return binding.action == action ||
               (action == Action::cut && binding.action == Action::cut_selection_or_line) ||
               (action == Action::copy && binding.action == Action::copy_selection_or_line);
    };
    const auto found = std::find_if(bindings_.begin(), bindings_.end(), fits);
    if (found == bindings_.end())
        return QString();
    QStringList strokes;
    for (std::uint8_t i = 0; i < found->count; ++i)
        strokes.append(detail::stroke_label(found->strokes[i], mac_));
    return strokes.join(QStringLiteral(", "));
}

}
