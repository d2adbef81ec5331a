/*
 * Decides what a key press means under the chosen key scheme and keeps the state that outlives one
 * press: strokes, counts, a waiting operator, open undo groups and the editing context. A press
 * goes through resolve, which changes nothing and returns a verdict, and then key_press, which
 * clears pending state where the verdict says so and types, stores the stroke or calls execute.
 * Messages to the editor and the platform input method can run other code that destroys the item
 * or swaps its document, so a Guard is taken before them and tested before members are used again.
 * The generation counter ties this together: a scheme or document change raises it, which stales
 * Guards and undo groups begun earlier.
 */
#include "text/qvx_text_editor_input.h"

#include "text/qvx_text_document_item.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QQuickWindow>

#include <chrono>

namespace {

using qvx::text_keybindings::Action;
using qvx::text_keybindings::Context;
using qvx::text_keybindings::match_t;
using qvx::text_keybindings::Scheme;
using qvx::text_keybindings::stroke_t;
using Resolution = QVX_text_editor_input::Key_resolution;

constexpr int block_caret_style = 2;

bool is_modifier_key(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_AltGr:
        return true;
    default:
        return false;
    }
}

// The Compose key and Qt's dead-key codes begin a composed character and carry no finished text,
// so they must reach the composing code, not be matched as commands.
bool is_dead_key(int key)
{
    return key == Qt::Key_Multi_key || (key >= 0x01001250 && key <= 0x010012FF);
}

char32_t first_code_point(const QString& text)
{
    // Returning 0 for empty text is unambiguous enough for starts_printable, which tests for
    // emptiness first.
    if (text.isEmpty())
        return 0;
    if (text.size() > 1 && text.at(0).isHighSurrogate() && text.at(1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(0), text.at(1));
    return text.at(0).unicode();
}

// Return, Tab and Escape deliver control characters as text, so they fail here and are left to the
// keymap.
bool starts_printable(const QString& text)
{
    return !text.isEmpty() && QChar::isPrint(first_code_point(text));
}

// On macOS Qt reports Command as Control and Control as Meta unless the attribute is set.
// Exchanging the two bits yields the physical reading, where Meta is Command. Both masks are read
// before either bit is cleared, so holding both keys keeps both.
std::uint32_t exchanged_modifiers(const QKeyEvent& event)
{
    std::uint32_t modifiers = event.modifiers();
    if (QCoreApplication::testAttribute(Qt::AA_MacDontSwapCtrlAndMeta))
        return modifiers;
    const std::uint32_t control = modifiers & Qt::ControlModifier;
    const std::uint32_t meta = modifiers & Qt::MetaModifier;
    modifiers &= ~std::uint32_t(Qt::ControlModifier | Qt::MetaModifier);
    return modifiers | (control ? std::uint32_t(Qt::MetaModifier) : 0) |
           (meta ? std::uint32_t(Qt::ControlModifier) : 0);
}

// Text that a keyboard layout produced. Option-typed characters count only on macOS: elsewhere Alt
// is the emacs Meta key, and AltGr text arrives with the group switch.
bool is_layout_text(const QKeyEvent& event)
{
    if (!starts_printable(event.text()))
        return false;
    if (event.modifiers() & Qt::GroupSwitchModifier)
        return true;
    if (!qvx::text_keybindings::detail::k_mac_keymaps)
        return false;
    const std::uint32_t modifiers = exchanged_modifiers(event);
    // Option alone may type a character, as Option+L gives @ on a German Mac layout, but with
    // Command held the press is a command even if it carries text.
    return (modifiers & Qt::AltModifier) && !(modifiers & Qt::MetaModifier);
}

// Window-level keys that resolve may let through. They are tested after the keymap, so a scheme
// that binds one of them wins. The keypad bit is masked out because it would defeat the exact
// comparisons.
bool is_application_shortcut(const QKeyEvent& event)
{
    const auto modifiers = event.modifiers() & ~Qt::KeypadModifier;
    const int key = event.key();
    if (key == Qt::Key_F11 && modifiers == Qt::NoModifier)
        return true;
    if (modifiers == (Qt::MetaModifier | Qt::ShiftModifier) && (key == Qt::Key_F || key == Qt::Key_R))
        return true;
    return modifiers == (Qt::MetaModifier | Qt::ControlModifier) && key == Qt::Key_F;
}

Resolution answer(Resolution::Kind kind, bool reset, Action action = Action::none, std::uint32_t argument = 0)
{
    return Resolution{kind, action, argument, reset};
}

// A steady clock keeps changes of the system time from expiring a half-typed sequence early or
// keeping it alive.
std::int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}

QVX_text_editor_input::Guard::Guard(const QVX_text_editor_input& input)
    : input_(input), item_(&input.item_), view_revision_(input.item_.view_revision()),
      generation_(input.generation_)
{
}

bool QVX_text_editor_input::Guard::current() const
{
    // The item pointer has to be tested first: the input layer dies with its item, so input_ may
    // be read only while item_ is still set.
    return item_ && item_->view_revision() == view_revision_ && input_.generation_ == generation_;
}

QVX_text_editor_input::Undo_action::Undo_action(QVX_text_editor_input& input)
    : input_(input), item_(&input.item_), generation_(input.generation_)
{
    input_.begin_undo();
}

// Hands back the generation seen at construction, so end_undo can tell a group of this document
// from one that a scheme or document change has already closed.
QVX_text_editor_input::Undo_action::~Undo_action()
{
    if (item_)
        input_.end_undo(generation_);
}

QVX_text_editor_input::QVX_text_editor_input(QVX_text_document_item& item) : item_(item), clock_(steady_ms) {}

QVX_text_editor_input::~QVX_text_editor_input() = default;

long QVX_text_editor_input::send(unsigned int message, std::uintptr_t wparam, std::intptr_t lparam) const
{
    return item_.send(message, wparam, lparam);
}

bool QVX_text_editor_input::active() const
{
    return scheme_ != Scheme::default_scheme;
}

bool QVX_text_editor_input::claims(const QKeyEvent& event) const
{
    // Since resolve has no side effects, asking first does not disturb a pending sequence, and
    // key_press reaches the same verdict if the state is unchanged in between.
    return resolve(event).kind != Key_resolution::pass;
}

bool QVX_text_editor_input::focused() const
{
    const QQuickWindow* window = item_.window();
    return window && window->activeFocusItem() == &item_;
}

bool QVX_text_editor_input::pending() const
{
    return !pending_strokes_.empty() || count_ != 0 || pending_operator_ != Action::none ||
           pending_character_action_ != Action::none;
}

// Drops everything typed towards an unfinished command. The last character search is not pending
// state and survives, while set_scheme clears it.
void QVX_text_editor_input::reset_pending()
{
    pending_strokes_.clear();
    count_ = 0;
    pending_operator_ = Action::none;
    operator_count_ = 1;
    operator_count_given_ = false;
    pending_character_action_ = Action::none;
    pending_started_ms_.reset();
}

std::int64_t QVX_text_editor_input::now_ms() const
{
    return clock_();
}

void QVX_text_editor_input::set_clock(Clock clock)
{
    clock_ = std::move(clock);
}

void QVX_text_editor_input::touch_pending()
{
    pending_started_ms_ = now_ms();
}

// Vim sequences wait without limit. Elsewhere the age counts from the latest stroke, so one stored
// at 1000 ms is still live at 2499 and expired at 2500. Without a recorded start nothing expires.
bool QVX_text_editor_input::pending_expired() const
{
    if (scheme_ == Scheme::vim || !pending())
        return false;
    return pending_started_ms_ && now_ms() - *pending_started_ms_ >= pending_expiry_ms;
}

// Tests run from most to least specific: composition and Escape, text from the layout, a character
// awaited by a command, the keymap, window shortcuts and finally plain typing. Being const, it
// cannot drop stale state itself and asks key_press to do so through the reset flag.
QVX_text_editor_input::Key_resolution QVX_text_editor_input::resolve(const QKeyEvent& event) const
{
    if (!active() || !focused())
        return answer(Key_resolution::pass, false);
    // Swallowed without a reset, because the modifier for the second stroke of a chord is itself
    // pressed between the two strokes.
    if (is_modifier_key(event.key()))
        return answer(Key_resolution::consume, false);
    const bool live = pending() && !pending_expired();
    const bool modal = scheme_ == Scheme::vim && context_ != Context::editing;

    // Escape undoes one layer at a time: a composition first, then a pending sequence. With
    // neither, or with an expired sequence, it falls through to the keymap like other keys.
    if (event.key() == Qt::Key_Escape && event.modifiers() == Qt::NoModifier) {
        if (item_.composing())
            return answer(Key_resolution::cancel_composition, false);
        if (live) {
            if (!pending_strokes_.empty()) {
                // A bound sequence may itself end in Escape, so a full match takes precedence over
                // cancelling.
                const match_t m = keymap_->match(pending_strokes_,
                                                 qvx::text_keybindings::stroke_from_event(event), context_);
                if (m.kind == match_t::full)
                    return answer(Key_resolution::run_action, true, m.action, std::uint32_t(m.argument));
            }
            // In visual mode Escape drops the pending input and leaves the mode in the same press,
            // not just the former.
            if (context_ == Context::vim_visual)
                return answer(Key_resolution::run_action, true, Action::vim_escape);
            return answer(Key_resolution::consume, true);
        }
    }

    // Layout text is taken ahead of the keymap, so a character typed with Option or AltGr is
    // inserted even if the same stroke is bound. Normal and visual mode skip this, as keys there
    // are commands.
    if (!modal) {
        if (is_layout_text(event))
            return answer(Key_resolution::insert_text, true);
        if (is_dead_key(event.key()))
            return answer(Key_resolution::compose, true);
    }

    const stroke_t stroke = qvx::text_keybindings::stroke_from_event(event);
    // An earlier command is waiting for a character, so this key is its argument and is not looked
    // up. Reset stays false to keep the count and operator typed before it.
    if (live && pending_character_action_ != Action::none) {
        if (stroke.text)
            return answer(Key_resolution::run_action, false, pending_character_action_, stroke.key);
        const QList<uint> code_points = event.text().toUcs4();
        if (is_layout_text(event) && code_points.size() == 1)
            return answer(Key_resolution::run_action, false, pending_character_action_, code_points[0]);
        // Replacing with a line break or a tab is possible although those keys have no printable
        // text: 10 and 9 are the code points of line feed and tab.
        if (stroke.modifiers == 0 && pending_character_action_ == Action::vim_replace_char) {
            if (stroke.key == Qt::Key_Return)
                return answer(Key_resolution::run_action, false, pending_character_action_, 10);
            if (stroke.key == Qt::Key_Tab)
                return answer(Key_resolution::run_action, false, pending_character_action_, 9);
        }
        // A key that gives no character abandons the waiting command and is not run as a command
        // of its own.
        return answer(Key_resolution::consume, true);
    }

    const std::span<const stroke_t> sequence =
        live ? std::span<const stroke_t>(pending_strokes_) : std::span<const stroke_t>();
    match_t m = keymap_->match(sequence, stroke, context_);
    bool fresh = pending_expired();
    // A stroke that does not continue the sequence gets a second chance as the first stroke of a
    // new one: with A pending and A B unbound, B is looked up alone. Marking it fresh makes
    // key_press discard A before B is stored or run.
    if (m.kind == match_t::none && !sequence.empty()) {
        m = keymap_->match({}, stroke, context_);
        fresh = true;
    }
    if (m.kind == match_t::prefix)
        return answer(Key_resolution::prefix, fresh);
    if (m.kind == match_t::full)
        return answer(Key_resolution::run_action, fresh, m.action, std::uint32_t(m.argument));

    // Halfway through a sequence even a window shortcut merely cancels it, so the window does not
    // act on a key meant to finish a chord.
    if (is_application_shortcut(event))
        return answer(live ? Key_resolution::consume : Key_resolution::pass, true);
    // An unbound key must not type into the document in normal or visual mode.
    if (modal)
        return answer(Key_resolution::consume, true);
    // Unbound combinations with a command modifier are swallowed instead of typing their letter.
    // Text made with AltGr or Option does not get this far outside the modal contexts.
    const std::uint32_t commands = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (!(exchanged_modifiers(event) & commands))
        return answer(starts_printable(event.text()) ? Key_resolution::insert_text : Key_resolution::consume,
                      true);
    return answer(Key_resolution::consume, true);
}

void QVX_text_editor_input::key_press(QKeyEvent& event)
{
    const Key_resolution r = resolve(event);
    if (r.kind == Key_resolution::pass) {
        event.ignore();
        return;
    }
    event.accept();
    in_key_press_ = true;
    // The action may destroy the item and this object with it, so the exit handler holds its own
    // pointer and touches no member once that is null.
    const QPointer<QVX_text_document_item> alive(&item_);
    const auto finish = qScopeGuard([this, alive] {
        if (!alive)
            return;
        // The flag has to fall before view_updated runs, or the caret correction for normal mode
        // would be skipped. The call also records the new caret, so the next editor notification
        // does not take it for an outside move.
        in_key_press_ = false;
        view_updated(false);
    });
    if (r.reset_pending)
        reset_pending();

    switch (r.kind) {
    case Key_resolution::insert_text: {
        // The event is already accepted, so typing into a read-only document is dropped here and
        // not offered to other handlers.
        if (!can_edit())
            return;
        const Guard guard(*this);
        // The first character typed in vim's insert context opens an undo group that stays open
        // across presses, which lets the whole insertion be undone in one step.
        if (scheme_ == Scheme::vim && !insert_group_open_)
            begin_insert();
        else if (scheme_ == Scheme::emacs)
            prepare_text_input();
        if (!guard.current())
            return;
        // The copy keeps the text but has key 0 and no modifiers, so the base handler sees a
        // character to insert and no combination it could treat as a command.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, event.nativeScanCode(), event.nativeVirtualKey(),
                        event.nativeModifiers(), event.text(), event.isAutoRepeat(), quint16(event.count()),
                        event.device());
        typed.setTimestamp(event.timestamp());
        item_.Quillpane_item::keyPressEvent(&typed);
        return;
    }
    case Key_resolution::compose:
        item_.Quillpane_item::keyPressEvent(&event);
        return;
    case Key_resolution::cancel_composition:
        finish_composition(false);
        return;
    case Key_resolution::prefix:
        pending_strokes_.push_back(qvx::text_keybindings::stroke_from_event(event));
        touch_pending();
        return;
    case Key_resolution::run_action:
        // The chord is complete and must not be pending while its action runs. The count and
        // operator are kept, as the modal commands still need them.
        pending_strokes_.clear();
        execute(r.action, int(r.argument), event.isAutoRepeat());
        return;
    default:
        return;
    }
}

// Vim's insert context shares the ordinary commands with the other schemes. Escape is the
// exception and goes to the modal engine, which knows how to leave that context.
void QVX_text_editor_input::execute(Action action, int argument, bool auto_repeat)
{
    if (scheme_ == Scheme::vim && (action == Action::vim_escape || context_ != Context::editing))
        execute_vim(action, argument, auto_repeat);
    else
        execute_common(action, auto_repeat);
}

bool QVX_text_editor_input::set_scheme(const QString& id)
{
    const std::optional<Scheme> s = qvx::text_keybindings::scheme_from_id(id);
    if (!s || *s == scheme_)
        return false;
    // The keymap is built before anything is touched, so a failure leaves the current scheme fully
    // working.
    std::optional<qvx::text_keybindings::Keymap> k =
        qvx::text_keybindings::Keymap::create(*s, qvx::text_keybindings::detail::k_mac_keymaps);
    if (!k)
        return false;
    // Ending the composition and closing undo groups happens while the old scheme is in force.
    // Committing text can run other code, after which the switch is given up if the item has
    // changed.
    const Guard guard(*this);
    finish_composition(true);
    if (!guard.current())
        return false;
    end_all_undo();

    if (scheme_ == Scheme::emacs)
        send(SCI_SETMOVEEXTENDSSELECTION, 0);
    // Leaving vim gives back the caret style and input method flag found on entry. This must
    // precede the change of scheme_, which tells whether there is anything to restore.
    if (scheme_ == Scheme::vim) {
        send(SCI_SETCARETSTYLE, std::uintptr_t(saved_caret_style_));
        item_.setFlag(QQuickItem::ItemAcceptsInputMethod, saved_accepts_input_method_);
    }
    scheme_ = *s;
    keymap_ = std::move(k);
    ++generation_;
    reset_pending();
    column_memory_.reset();
    visual_linewise_ = false;
    last_find_action_ = Action::none;

    if (scheme_ == Scheme::vim) {
        // Both values are read before apply_mode_feedback overwrites them. Read later, the block
        // caret would be saved as the user's own style.
        saved_caret_style_ = int(send(SCI_GETCARETSTYLE));
        saved_accepts_input_method_ = item_.flags().testFlag(QQuickItem::ItemAcceptsInputMethod);
        context_ = Context::vim_normal;
    } else {
        context_ = Context::editing;
    }
    apply_mode_feedback();
    if (scheme_ == Scheme::vim) {
        send(SCI_SETEMPTYSELECTION, std::uintptr_t(normal_position(send(SCI_GETCURRENTPOS))));
        send(SCI_SCROLLCARET);
    }
    return true;
}

QString QVX_text_editor_input::scheme_id() const
{
    for (const auto& [scheme, id] : qvx::text_keybindings::detail::k_scheme_ids)
        if (scheme == scheme_)
            return QString::fromLatin1(id);
    return QString();
}

bool QVX_text_editor_input::accepts_input_method() const
{
    return !(scheme_ == Scheme::vim && context_ != Context::editing);
}

// The composition is committed while the old context still accepts input. Open undo groups are
// left alone, so a caller leaving insert has to close them through leave_insert or end_all_undo.
void QVX_text_editor_input::set_context(Context context)
{
    if (context == context_)
        return;
    const Guard guard(*this);
    finish_composition(true);
    if (!guard.current())
        return;
    context_ = context;
    if (context != Context::vim_visual)
        visual_linewise_ = false;
    reset_pending();
    column_memory_.reset();
    apply_mode_feedback();
}

// Changing the item flag does not by itself tell the platform, so a focused item also asks the
// input method to query its enabled state and caret rectangle again.
void QVX_text_editor_input::apply_mode_feedback()
{
    if (scheme_ == Scheme::vim) {
        const bool editing = context_ == Context::editing;
        send(SCI_SETCARETSTYLE, std::uintptr_t(editing ? saved_caret_style_ : block_caret_style));
        item_.setFlag(QQuickItem::ItemAcceptsInputMethod, editing ? saved_accepts_input_method_ : false);
    }
    if (focused())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImCursorRectangle);
}

// The platform input method serves whatever has focus, so it is asked only if that is this item.
// Without focus, a request to commit ends as a cancellation. The last check covers a platform that
// leaves the composition standing.
void QVX_text_editor_input::finish_composition(bool commit)
{
    if (!item_.composing())
        return;
    const Guard guard(*this);
    if (focused()) {
        if (commit)
            QGuiApplication::inputMethod()->commit();
        else
            QGuiApplication::inputMethod()->reset();
        if (!guard.current())
            return;
    }
    if (item_.composing())
        item_.cancel_input_method_composition();
}

// Emacs typing does not replace the region. Turning off extension and collapsing the selection at
// the caret makes the text go in beside it.
void QVX_text_editor_input::prepare_text_input()
{
    if (scheme_ != Scheme::emacs || !can_edit())
        return;
    send(SCI_SETMOVEEXTENDSSELECTION, 0);
    send(SCI_SETEMPTYSELECTION, std::uintptr_t(send(SCI_GETCURRENTPOS)));
}

// The group counts towards undo_depth_ but has no scope object to close it; end_all_undo does
// that.
void QVX_text_editor_input::begin_insert()
{
    if (insert_group_open_ || !can_edit())
        return;
    insert_group_open_ = true;
    ++undo_depth_;
    send(SCI_BEGINUNDOACTION);
}

void QVX_text_editor_input::leave_insert()
{
    end_all_undo();
    // Leaving insert steps back one character but not over the line start: on a line starting at
    // 10, a caret at 13 moves to 12 when the last character is one byte, and a caret at 10 stays.
    long p = send(SCI_GETCURRENTPOS);
    if (p > line_start(line_of(p)))
        p = previous(p);
    send(SCI_SETEMPTYSELECTION, std::uintptr_t(p));
    send(SCI_SCROLLCARET);
}

void QVX_text_editor_input::begin_undo()
{
    ++undo_depth_;
    send(SCI_BEGINUNDOACTION);
}

void QVX_text_editor_input::end_undo(std::uint64_t generation)
{
    // A stale generation or a depth of zero means the group was already closed in bulk. Another
    // end message would be unmatched or close a group of the new document.
    if (generation != generation_ || undo_depth_ <= 0)
        return;
    --undo_depth_;
    send(SCI_ENDUNDOACTION);
}

// Clearing the insert flag as well lets the next typed character open a new group.
void QVX_text_editor_input::end_all_undo()
{
    while (undo_depth_ > 0) {
        --undo_depth_;
        send(SCI_ENDUNDOACTION);
    }
    insert_group_open_ = false;
}

void QVX_text_editor_input::view_updated(bool from_editor)
{
    // The mark is valid for the content it was set on. Once the text changes, caret moves stop
    // extending the selection.
    if (scheme_ == Scheme::emacs && item_.native_content_revision() != mark_revision_)
        send(SCI_SETMOVEEXTENDSSELECTION, 0);
    if (scheme_ != Scheme::vim)
        return;
    const long caret = send(SCI_GETCURRENTPOS);
    const long anchor = send(SCI_GETANCHOR);
    const std::uint64_t revision = item_.native_content_revision();
    // A caret, anchor or text change outside a key press, such as a mouse click, makes the
    // remembered column and linewise selection meaningless. Changes by the layer's own commands
    // are exempt.
    if (from_editor && !in_key_press_ &&
        (caret != seen_caret_ || anchor != seen_anchor_ || revision != seen_revision_)) {
        column_memory_.reset();
        visual_linewise_ = false;
    }
    seen_caret_ = caret;
    seen_anchor_ = anchor;
    seen_revision_ = revision;
    if (context_ != Context::vim_normal || in_key_press_ || adjusting_caret_ || !send(SCI_GETSELECTIONEMPTY))
        return;
    const long p = normal_position(caret);
    if (p == caret)
        return;
    const QPointer<QVX_text_document_item> alive(&item_);
    // The messages below can lead back into this method, and the flag stops the nested call from
    // correcting the caret again.
    adjusting_caret_ = true;
    send(SCI_SETEMPTYSELECTION, std::uintptr_t(p));
    send(SCI_SCROLLCARET);
    if (!alive)
        return;
    adjusting_caret_ = false;
    // Recording the corrected position keeps the next notification from treating it as an outside
    // move.
    seen_caret_ = seen_anchor_ = p;
}

void QVX_text_editor_input::source_changing()
{
    if (!active())
        return;
    const Guard guard(*this);
    finish_composition(false);
    if (!guard.current())
        return;
    // Groups are closed before the generation rises, after which an Undo_action still on the stack
    // skips its own end message.
    end_all_undo();
    ++generation_;
    reset_pending();
    column_memory_.reset();
    if (scheme_ == Scheme::emacs)
        send(SCI_SETMOVEEXTENDSSELECTION, 0);
    visual_linewise_ = false;
    if (scheme_ == Scheme::vim) {
        context_ = Context::vim_normal;
        apply_mode_feedback();
    }
}

// Acts when write access is gone: unfinished input is dropped and open groups are closed, but
// scheme and context stay, so navigation continues as before.
void QVX_text_editor_input::admission_changed()
{
    if (!active() || can_edit())
        return;
    const Guard guard(*this);
    finish_composition(false);
    if (!guard.current())
        return;
    reset_pending();
    end_all_undo();
}

// The context is kept. Typing after focus returns in vim's insert context therefore continues, but
// as a separate undo step.
void QVX_text_editor_input::focus_lost()
{
    reset_pending();
    column_memory_.reset();
    end_all_undo();
}

QString QVX_text_editor_input::context_menu_text(int command_id, const QString& native_text) const
{
    if (!active())
        return native_text;
    // The native label carries its shortcut after a tab. It is cut off because the active scheme
    // may bind the command differently or not at all.
    const QString label = native_text.section(QLatin1Char('\t'), 0, 0);
    // The order must follow the menu's command ids, which are used as indexes from 10: id 12 gives
    // cut, while 9 and 17 fall outside and keep the bare label.
    static constexpr Action menu_actions[] = {Action::undo,      Action::redo,  Action::cut,
                                              Action::copy,      Action::paste, Action::delete_forward,
                                              Action::select_all};
    constexpr int first_command = 10;
    if (command_id < first_command || command_id >= first_command + int(std::size(menu_actions)))
        return label;
    const QString shortcut = keymap_->shortcut_label(menu_actions[command_id - first_command], context_);
    return shortcut.isEmpty() ? label : label + QLatin1Char('\t') + shortcut;
}
