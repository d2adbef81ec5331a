/*
 * Builds the item around a hidden Scintilla widget and carries out its text, font, scroll, margin,
 * save and marker operations. Calls from the application become Scintilla messages that pass
 * through send, which answers emulated messages, adds bookkeeping to a few others and gives the
 * rest to the engine. In the other direction, the constructor links the widget's signals to the
 * item's own, and raw notifications go to Impl::on_notify. Impl holds the shared state: cached
 * scroll values, revision counters, the last found range and the save fences. Code that calls
 * d.engine directly skips send and its side effects.
 */
#include "quillpane/quillpane_item_impl.h"

#include "quillpane/emulated_messages.h"
#include "quillpane/margin_rows.h"

#include <map>

using quillpane::Find_panel;

Quillpane_item::Quillpane_item(QQuickItem* parent) : QQuickItem(parent), impl_(std::make_unique<Impl>(*this))
{
    setFlag(ItemHasContents);
    setFlag(ItemAcceptsInputMethod);
    setFlag(ItemIsFocusScope);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::AllButtons);
    setAcceptHoverEvents(true);
    setFlag(ItemAcceptsDrops);

    auto* editor = impl_->editor;
    // Text changes arrive through this raw notification, and on_notify emits textChanged for them,
    // which is why no widget signal is connected to textChanged below.
    connect(editor, &ScintillaEditBase::notify, this,
            [this](Scintilla::NotificationData* data) { impl_->on_notify(data); });
    connect(editor, &ScintillaEditBase::savePointChanged, this, &Quillpane_item::savePointChanged);
    connect(editor, &ScintillaEditBase::modifyAttemptReadOnly, this, &Quillpane_item::modifyAttemptReadOnly);
    connect(editor, &ScintillaEditBase::updateUi, this, &Quillpane_item::updateUi);
    connect(editor, &ScintillaEditBase::doubleClick, this, &Quillpane_item::doubleClick);
    connect(editor, &ScintillaEditBase::marginClicked, this, &Quillpane_item::marginClicked);
    connect(editor, &ScintillaEditBase::zoom, this, &Quillpane_item::zoom);
    // Direct, so that a receiver can still alter the mime data; with a queued connection the copy
    // would have gone ahead before the receiver ran.
    connect(editor, &ScintillaEditBase::aboutToCopy, this, &Quillpane_item::aboutToCopy,
            Qt::DirectConnection);
    connect(editor, &ScintillaEditBase::keyPressed, this, &Quillpane_item::keyPressed);
    connect(editor, &ScintillaEditBase::buttonPressed, this, &Quillpane_item::buttonPressed);
    connect(editor, &ScintillaEditBase::buttonReleased, this, &Quillpane_item::buttonReleased);
    // The signal goes out before the cached value is refreshed, so a receiver should use the
    // argument, as horizontal_scroll_value may still hold the old offset.
    connect(editor, &ScintillaEditBase::horizontalScrolled, this, [this](int value) {
        Q_EMIT horizontalScrolled(value);
        impl_->refresh_scroll_values();
    });
    connect(editor, &ScintillaEditBase::verticalScrolled, this, [this](int value) {
        Q_EMIT verticalScrolled(value);
        impl_->refresh_scroll_values();
    });
    // Both comparisons come before the stores, and both stores before the signals, so a receiver
    // of any of the three signals reads the new maximum and page together. The property never goes
    // below zero while the signal passes the raw number on: a max of -1 is stored as 0 but emitted
    // as -1.
    connect(editor, &ScintillaEditBase::verticalRangeChanged, this, [this](int max, int page) {
        const bool max_changed = impl_->vertical_max != std::max(0, max);
        const bool page_changed = impl_->vertical_page != page;
        impl_->vertical_max = std::max(0, max);
        impl_->vertical_page = page;
        Q_EMIT verticalRangeChanged(max, page);
        if (max_changed)
            Q_EMIT vertical_scroll_max_changed();
        if (page_changed)
            Q_EMIT vertical_scroll_page_changed();
    });
    connect(editor, &ScintillaEditBase::horizontalRangeChanged, this, [this](int max, int page) {
        const bool max_changed = impl_->horizontal_max != std::max(0, max);
        const bool page_changed = impl_->horizontal_page != page;
        impl_->horizontal_max = std::max(0, max);
        impl_->horizontal_page = page;
        Q_EMIT horizontalRangeChanged(max, page);
        if (max_changed)
            Q_EMIT horizontal_scroll_max_changed();
        if (page_changed)
            Q_EMIT horizontal_scroll_page_changed();
    });

    auto* panel = impl_->find_panel;
    connect(panel, &Find_panel::next_requested, this, [this] { impl_->find(true); });
    connect(panel, &Find_panel::previous_requested, this, [this] { impl_->find(false); });
    connect(panel, &Find_panel::replace_requested, this, [this] { impl_->replace_one(); });
    connect(panel, &Find_panel::replace_all_requested, this, [this] { impl_->replace_all(); });
    connect(panel, &Find_panel::close_requested, this, &Quillpane_item::hideFindPanel);
    connect(panel, &Find_panel::focus_requested, this,
            [this](QWidget* field) { impl_->set_focus_target(field); });

    // Goes through set_font so that the engine's default style and the font property start out
    // equal. During construction the virtual send resolves to this class's version, so a subclass
    // override does not see these messages.
    impl_->font = QFont(QStringLiteral("DejaVu Sans Mono"));
    impl_->font.setPointSize(10);
    set_font(impl_->font);
}

// Defined here and not in the header because unique_ptr needs the complete Impl type to delete it.
Quillpane_item::~Quillpane_item() = default;

// Emulated messages are answered first and never reach the switch. The method is const so that
// const getters can use it, hence the const_cast where a signal has to be emitted.
sptr_t Quillpane_item::send(unsigned int message, uptr_t wParam, sptr_t lParam) const
{
    auto& d = *impl_;
    if (auto emulated = quillpane::emulate_message(*d.editor, message, wParam, d.composing))
        return *emulated;
    switch (message) {
    case SCI_SETMODEVENTMASK:
        // The item's revisions and fences need every modification.
        return d.engine(message, static_cast<uptr_t>(wParam | SC_MODEVENTMASKALL), lParam);
    // A new document makes stored positions, line numbers and pending saves meaningless, so all of
    // them are reset before textChanged goes out. The content revision is not raised here; a cache
    // of the text has to compare the binding revision as well.
    case SCI_SETDOCPOINTER: {
        const sptr_t result = d.engine(message, wParam, lParam);
        ++d.binding_revision;
        ++d.lines_revision;
        ++d.markers_revision;
        d.invalidate_fences();
        d.found_start = d.found_end = -1;
        d.refresh_auto_margin();
        Q_EMIT const_cast<Quillpane_item*>(this)->textChanged();
        return result;
    }
    case SCI_SETREADONLY: {
        // Read before the change, so that setting read-only on a document that is already
        // read-only emits nothing. Comparing with wParam != 0 makes any nonzero value count as
        // true.
        const bool before = d.engine(SCI_GETREADONLY) != 0;
        const sptr_t result = d.engine(message, wParam, lParam);
        if (before != (wParam != 0))
            Q_EMIT const_cast<Quillpane_item*>(this)->readonlyChanged();
        return result;
    }
    default:
        return d.engine(message, wParam, lParam);
    }
}

sptr_t Quillpane_item::sends(unsigned int message, uptr_t wParam, const char* text) const
{
    return send(message, wParam, reinterpret_cast<sptr_t>(text));
}

QFont Quillpane_item::font() const
{
    return impl_->font;
}

// Writes STYLE_DEFAULT alone; in Scintilla the other styles take over its values when
// SCI_STYLECLEARALL is sent, which is left to the caller.
void Quillpane_item::set_font(const QFont& font)
{
    auto& d = *impl_;
    d.font = font;
    const QByteArray family = font.family().toUtf8();
    // A font set in pixels reports a point size of -1, so its pixel size is converted at 96 dots
    // per inch: 16 pixels give 16 * 72 / 96 = 12 points. The engine takes hundredths of a point,
    // so 12 is sent as 1200.
    double points = font.pointSizeF();
    if (points <= 0)
        points = font.pixelSize() * 72.0 / 96.0;
    send(SCI_STYLESETFONT, STYLE_DEFAULT, reinterpret_cast<sptr_t>(family.constData()));
    send(SCI_STYLESETSIZEFRACTIONAL, STYLE_DEFAULT, static_cast<sptr_t>(points * SC_FONT_SIZE_MULTIPLIER));
    send(SCI_STYLESETWEIGHT, STYLE_DEFAULT, font.weight());
    send(SCI_STYLESETITALIC, STYLE_DEFAULT, font.italic());
    d.refresh_auto_margin();
    Q_EMIT fontChanged();
}

QString Quillpane_item::text() const
{
    const sptr_t length = send(SCI_GETLENGTH);
    // The extra byte is room for the terminating NUL: a text of 3 bytes gets a buffer of 4, and
    // truncate then cuts it back to 3 so that the NUL does not end up in the string.
    QByteArray bytes(length + 1, Qt::Uninitialized);
    send(SCI_GETTEXT, static_cast<uptr_t>(length + 1), reinterpret_cast<sptr_t>(bytes.data()));
    bytes.truncate(length);
    return QString::fromUtf8(bytes);
}

void Quillpane_item::set_text(const QString& text)
{
    // Read-only keeps the user from editing; the text property still replaces the text.
    auto& d = *impl_;
    // The lock is lifted and restored with d.engine and not with send, since send would emit
    // readonlyChanged twice for a state that ends up unchanged.
    const bool read_only = d.engine(SCI_GETREADONLY) != 0;
    if (read_only)
        d.engine(SCI_SETREADONLY, 0);
    const QByteArray bytes = text.toUtf8();
    send(SCI_SETTEXT, 0, reinterpret_cast<sptr_t>(bytes.constData()));
    if (read_only)
        d.engine(SCI_SETREADONLY, 1);
}

void Quillpane_item::set_text_deferred_styling(const QString& text)
{
    // Idle styling lexes the rest of the text in slices between events.
    send(SCI_SETIDLESTYLING, SC_IDLESTYLING_ALL);
    set_text(text);
}

bool Quillpane_item::readonly() const
{
    return send(SCI_GETREADONLY) != 0;
}

// Uses send, whose SCI_SETREADONLY case emits readonlyChanged if the value really changes.
void Quillpane_item::set_readonly(bool readonly)
{
    send(SCI_SETREADONLY, readonly);
}

// The maximum and page getters return what the range slots in the constructor last stored; they do
// not ask the engine. The two value getters below return what refresh_scroll_values last read.
int Quillpane_item::vertical_scroll_max() const
{
    return impl_->vertical_max;
}
int Quillpane_item::vertical_scroll_page() const
{
    return impl_->vertical_page;
}
int Quillpane_item::vertical_scroll_value() const
{
    return impl_->vertical_value;
}
int Quillpane_item::horizontal_scroll_max() const
{
    return impl_->horizontal_max;
}
int Quillpane_item::horizontal_scroll_page() const
{
    return impl_->horizontal_page;
}
int Quillpane_item::horizontal_scroll_value() const
{
    return impl_->horizontal_value;
}

// The default leaves every text margin row unpainted: Impl::render draws a row only if this
// returns true. A subclass fills in the text and style and returns true for the rows it wants
// drawn.
bool Quillpane_item::margin_text_for_row(const text_margin_row_t&, QByteArray&, int&)
{
    return false;
}

// Takes a point in item coordinates and moves it into the viewport's, in which the row rectangles
// are given. If a point lies on an edge shared by two rows, the one listed first wins.
std::optional<Quillpane_item::text_margin_row_t> Quillpane_item::text_margin_row_at(QPointF point) const
{
    auto& d = *impl_;
    const QPointF local = d.map_to(d.editor->viewport(), point);
    for (const auto& row : quillpane::visible_text_margin_rows(*d.editor, d.editor->viewport()->height()))
        if (QRectF(row.rect).contains(local))
            return row.row;
    return std::nullopt;
}

void Quillpane_item::update_margin_text_cursor(QPointF point, bool interactive)
{
    auto& d = *impl_;
    const bool pointing = interactive && text_margin_row_at(point).has_value();
    // The cursor is written only when the pointer enters or leaves a margin row. On leaving, it
    // goes back to whatever cursor the viewport has at that moment.
    if (pointing == d.margin_cursor)
        return;
    d.margin_cursor = pointing;
    if (pointing)
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(d.editor->viewport()->cursor());
}

// The three flags make no difference: each request schedules a full render.
void Quillpane_item::request_scene_graph_update(bool, bool, bool)
{
    impl_->schedule_render();
}

void Quillpane_item::set_auto_line_number_margin(int margin, int minimum_width)
{
    auto& d = *impl_;
    d.auto_margin = margin;
    d.auto_margin_minimum = minimum_width;
    // A negative margin switches automatic sizing off and leaves the width the margin has now.
    if (margin < 0)
        return;
    // Margins are counted from zero, so margin 2 needs a count of at least 3. The count is only
    // ever raised, which keeps margins set up by others.
    if (send(SCI_GETMARGINS) <= margin)
        send(SCI_SETMARGINS, static_cast<uptr_t>(margin + 1));
    send(SCI_SETMARGINTYPEN, static_cast<uptr_t>(margin), SC_MARGIN_NUMBER);
    d.refresh_auto_margin();
}

bool Quillpane_item::reveal_match(int line, int byte_column, int byte_length)
{
    if (line < 1 || byte_column < 0 || byte_length < 0 || line > send(SCI_GETLINECOUNT))
        return false;
    const sptr_t line_start = send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(line - 1));
    const sptr_t start = line_start + byte_column;
    const sptr_t end = start + byte_length;
    // The match must start within its line, the line end included, but may run on into later lines
    // as long as it stays inside the document. Nothing has been scrolled or selected yet when this
    // fails.
    if (start > send(SCI_GETLINEENDPOSITION, static_cast<uptr_t>(line - 1)) || end > send(SCI_GETLENGTH))
        return false;
    // Unfolding comes first, because it shifts the display lines that the next steps compare.
    send(SCI_ENSUREVISIBLE, static_cast<uptr_t>(line - 1));
    const sptr_t display = send(SCI_VISIBLEFROMDOCLINE, static_cast<uptr_t>(line - 1));
    const sptr_t first = send(SCI_GETFIRSTVISIBLELINE);
    const sptr_t on_screen = std::max<sptr_t>(1, send(SCI_LINESONSCREEN));
    if (display < first || display >= first + on_screen)
        send(SCI_SETFIRSTVISIBLELINE, static_cast<uptr_t>(std::max<sptr_t>(0, display - on_screen / 2)));
    send(SCI_SETSEL, static_cast<uptr_t>(start), end);
    // The second argument takes priority, so the start of a match too wide for the view stays
    // visible.
    send(SCI_SCROLLRANGE, static_cast<uptr_t>(end), start);
    return true;
}

bool Quillpane_item::line_copy_enabled() const
{
    return impl_->line_copy;
}

void Quillpane_item::set_line_copy_enabled(bool enabled)
{
    impl_->line_copy = enabled;
}

bool Quillpane_item::composing() const
{
    return impl_->composing;
}

void Quillpane_item::cancel_input_method_composition()
{
    auto& d = *impl_;
    if (!d.composing)
        return;
    // An event without preedit or commit text makes the editor drop its preedit string and insert
    // nothing. It is sent synchronously, so composing is cleared only after the editor has dealt
    // with it.
    QInputMethodEvent drop;
    d.forward(d.editor, &drop);
    d.composing = false;
}

std::uint64_t Quillpane_item::native_content_revision() const
{
    return impl_->content_revision;
}
std::uint64_t Quillpane_item::native_binding_revision() const
{
    return impl_->binding_revision;
}
std::uint64_t Quillpane_item::line_revision() const
{
    return impl_->lines_revision;
}
std::uint64_t Quillpane_item::marker_revision() const
{
    return impl_->markers_revision;
}

std::shared_ptr<Quillpane_item::Save_fence> Quillpane_item::capture_save_fence()
{
    auto& fences = impl_->fences;
    // The list holds weak pointers, so a fence dies with its last outside owner; its dead entry is
    // removed at the next capture.
    fences.erase(
        std::remove_if(fences.begin(), fences.end(), [](const auto& weak) { return weak.expired(); }),
        fences.end());
    auto fence = std::make_shared<Save_fence>();
    fences.push_back(fence);
    return fence;
}

// Marks the document as saved only if nothing has changed since the fence was captured; otherwise
// it stays modified. A null fence counts as changed. Only the changed bit is looked at: state 6,
// cancelled and commit, still counts as current, while 7 does not. The callback runs before this
// returns.
void Quillpane_item::acknowledge_save_point(std::shared_ptr<Save_fence> fence, std::function<void(bool)> done)
{
    const bool current = fence && (fence->state.load() & Save_fence::changed_bit) == 0;
    if (current)
        send(SCI_SETSAVEPOINT);
    if (done)
        done(current);
}

void Quillpane_item::invalidate_save_fences()
{
    impl_->invalidate_fences();
}

Quillpane_item::Marker_scan Quillpane_item::scan_exclusive_marker_lines(int marker, int first_line,
                                                                        int last_line, int scan_budget,
                                                                        int limit) const
{
    Marker_scan scan;
    const int last = std::min<int>(last_line, static_cast<int>(send(SCI_GETLINECOUNT)) - 1);
    // Marker numbers must fit the 32-bit mask. Bad arguments and an empty range give an empty scan
    // with next_line -1, just like a finished one.
    if (marker < 0 || marker > 31 || first_line < 0 || first_line > last || scan_budget <= 0 || limit <= 0)
        return scan;
    const int mask = 1 << marker;
    int line = first_line;
    while (line <= last && scan.examined < scan_budget && static_cast<int>(scan.lines.size()) < limit) {
        // The engine skips lines without the marker itself; the lines it jumps count as examined.
        const int found = static_cast<int>(send(SCI_MARKERNEXT, static_cast<uptr_t>(line), mask));
        // The last line the remaining budget allows; a match after it is left for a later call.
        const int stop = std::min(last, line + (scan_budget - scan.examined) - 1);
        if (found < 0 || found > stop) {
            scan.examined += stop - line + 1;
            line = stop + 1;
            continue;
        }
        scan.examined += found - line + 1;
        scan.lines.push_back(found);
        line = found + 1;
    }
    // After stopping at the limit this is the line after the last match, so continuing there
    // neither repeats nor skips a match.
    scan.next_line = line <= last ? line : -1;
    return scan;
}

void Quillpane_item::set_edit_handler(Edit_handler handler)
{
    impl_->edit_handler = std::move(handler);
}

void Quillpane_item::scrollVertical(int first_line)
{
    // Clamped to the cached maximum, and the cached value is refreshed right away so that a caller
    // reads the new position as soon as this returns.
    impl_->editor->scrollVertical(std::clamp(first_line, 0, std::max(0, impl_->vertical_max)));
    impl_->refresh_scroll_values();
}

void Quillpane_item::scrollHorizontal(int x_offset)
{
    impl_->editor->scrollHorizontal(std::max(0, x_offset));
    impl_->refresh_scroll_values();
}

void Quillpane_item::cmdContextMenu(int command)
{
    auto& d = *impl_;
    // Maps the ids that open_context_menu sends out with addToContextMenu to messages; an entry
    // added there needs one here too, as an unknown id is silently ignored.
    static const std::map<int, unsigned int> messages{{quillpane::menu_undo, SCI_UNDO},
                                                      {quillpane::menu_redo, SCI_REDO},
                                                      {quillpane::menu_cut, SCI_CUT},
                                                      {quillpane::menu_copy, SCI_COPY},
                                                      {quillpane::menu_paste, SCI_PASTE},
                                                      {quillpane::menu_delete, SCI_CLEAR},
                                                      {quillpane::menu_select_all, SCI_SELECTALL}};
    const auto found = messages.find(command);
    if (found != messages.end())
        d.as_user_input([&] { send(found->second); });
}
