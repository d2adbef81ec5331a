/*
 * Binds an editor view to the document of a text session and keeps the two in step until the
 * session is replaced or destroyed. set_session leaves the old session through unbind_session,
 * raises the binding generation, connects the new session and then refreshes document, editor
 * settings, theme and signals in that order. The input layer and signal handlers can re-enter the
 * item, so a Session_guard is taken beforehand and the work stops once it is stale. Without a
 * session the view shows own_buffer. The attached document is held by a reference the item takes
 * itself and releases on a swap or in its destructor.
 */
#include "text/qvx_text_document_item.h"

#include "text/qvx_text_document_item_private.h"

#include <algorithm>

namespace qvx::text {

// Case and surrounding blanks do not matter, so " CRLF " gives SC_EOL_CRLF. Anything unknown,
// including an empty string, falls back to line feeds.
int eol_mode_from_string(const QString& mode)
{
    const QString value = mode.trimmed().toLower();
    if (value == QLatin1String("cr"))
        return SC_EOL_CR;
    if (value == QLatin1String("crlf"))
        return SC_EOL_CRLF;
    return SC_EOL_LF;
}

}

// Records the binding as it is now. Take it after raise_binding(): a guard made at generation 4 is
// stale as soon as the counter reads 5.
Session_guard::Session_guard(const QVX_text_document_item* item)
    : alive(item), item(item), session(item->d->session), generation(item->d->binding_generation)
{
}

bool Session_guard::current() const
{
    // alive has to be tested first, because the other tests read through item, which may be gone.
    // The generation catches a rebinding to the same session, where the pointers alone would still
    // match.
    return alive && item->d->binding_generation == generation && item->d->session.data() == session.data();
}

QVX_text_document_item_private::QVX_text_document_item_private(QVX_text_document_item* item) : q(item) {}

// The generation makes existing guards stale, while the view revision is the number shown to the
// outside. set_view_id raises the revision alone, so guards survive a new id.
void QVX_text_document_item_private::raise_binding()
{
    ++binding_generation;
    ++view_revision;
}

// Signals go out whether or not their values changed. The guard is tested before each one, since
// the handler of the one before may have rebound or destroyed the item.
void QVX_text_document_item_private::emit_state_signals(const Session_guard& guard)
{
    for (auto signal :
         {&QVX_text_document_item::document_path_changed, &QVX_text_document_item::modified_changed,
          &QVX_text_document_item::title_changed, &QVX_text_document_item::error_text_changed,
          &QVX_text_document_item::document_read_only_changed}) {
        if (!guard.current())
            return;
        Q_EMIT(q->*signal)();
    }
}

void QVX_text_document_item_private::connect_session_signals(QVX_text_document_session* bound)
{
    using Session = QVX_text_document_session;
    // The lambdas copy this one guard, so it must be made after set_session has stored the session
    // and raised the generation. Made earlier, it would be stale and the handlers would do
    // nothing.
    const Session_guard guard(q);
    QObject::connect(bound, &Session::file_path_changed, q, [this, guard] {
        if (!guard.current())
            return;
        apply_syntax_highlighting();
        // Tested again because the highlighting call above may have led to a new binding.
        if (guard.current())
            Q_EMIT q->document_path_changed();
    });
    QObject::connect(bound, &Session::dirty_changed, q, [this, guard] {
        if (guard.current())
            Q_EMIT q->modified_changed();
        if (guard.current())
            Q_EMIT q->title_changed();
    });
    QObject::connect(bound, &Session::display_title_changed, q, [this, guard] {
        if (guard.current())
            Q_EMIT q->title_changed();
    });
    QObject::connect(bound, &Session::error_text_changed, q, [this, guard] {
        if (guard.current())
            Q_EMIT q->error_text_changed();
    });
    QObject::connect(bound, &Session::read_only_changed, q, [this, guard] {
        if (!guard.current())
            return;
        // The input layer hears of the change before the cached flag and the editor follow, and it
        // may rebind the item, hence the second test.
        input->admission_changed();
        if (!guard.current())
            return;
        document_read_only = session->read_only();
        apply_editor_state();
        if (guard.current())
            Q_EMIT q->document_read_only_changed();
    });
    QObject::connect(bound, &Session::newline_mode_changed, q, [this, guard] {
        if (guard.current())
            apply_editor_state();
    });
    QObject::connect(bound, &Session::file_state_changed, q, [this, guard] {
        if (guard.current())
            refresh_session_state(false);
    });
    QObject::connect(bound, &Session::source_attribution_presentation_changed, q, [this, guard] {
        if (guard.current())
            refresh_source_attribution_presentation();
    });
    QObject::connect(bound, &Session::render_markdown_changed, q, [this, guard] {
        if (guard.current())
            refresh_source_attribution_demand(false);
    });
    QObject::connect(bound, &QObject::destroyed, q, [this, guard] {
        if (guard.current())
            lose_session();
    });
}

// Leaves the session and falls back to the item's own buffer. The generation rises by one even
// when no session was bound, and set_session relies on that single step.
void QVX_text_document_item_private::unbind_session()
{
    const Session_guard guard(q);
    input->source_changing();
    if (!guard.current())
        return;
    if (session) {
        QObject::disconnect(session.data(), nullptr, q, nullptr);
        // Has to happen while the session pointer is still set, so that the session drops its
        // record of this view before the item forgets the session.
        session->set_source_attribution_view(q, false, false);
        if (!guard.current())
            return;
    }
    session.clear();
    raise_binding();
    refresh_session_state(true);
}

// Runs when the session is destroyed under the item. Unlike unbind_session it does not go back to
// own_buffer: the last text stays on screen, locked against edits, until another binding replaces
// it.
void QVX_text_document_item_private::lose_session()
{
    const Session_guard before(q);
    input->source_changing();
    if (!before.current())
        return;
    session.clear();
    raise_binding();
    document_read_only = true;
    refresh_source_attribution_presentation();
    // Sent directly, because going through refresh_session_state would swap the document for the
    // item's own buffer.
    q->send(SCI_SETREADONLY, 1);
    // The view keeps the last document: its reference is still held here.
    const Session_guard guard(q);
    // raise_binding() above made the first guard stale, so a new one watches the signals.
    // session_changed comes last, when the other properties have been announced.
    for (auto signal :
         {&QVX_text_document_item::document_path_changed, &QVX_text_document_item::modified_changed,
          &QVX_text_document_item::title_changed, &QVX_text_document_item::error_text_changed,
          &QVX_text_document_item::document_read_only_changed, &QVX_text_document_item::session_changed}) {
        if (!guard.current())
            return;
        Q_EMIT(q->*signal)();
    }
}

// Brings the view in line with the current session, or with none. The document comes first because
// the editor settings below are partly kept with the document. theme is false where only the file
// state changed, which skips restyling.
void QVX_text_document_item_private::refresh_session_state(bool theme)
{
    document_read_only = session ? session->read_only() : false;
    const Session_guard guard(q);
    bind_document(session ? session->document_buffer() : nullptr);
    if (guard.current())
        apply_editor_state();
    if (guard.current() && theme)
        apply_theme();
    if (guard.current())
        refresh_source_attribution_demand(false);
    emit_state_signals(guard);
}

void QVX_text_document_item_private::bind_document(QVX_text_document_buffer* buffer)
{
    // Without a session buffer the item's own one is used, so there is a document to attach in
    // either case.
    void* const document = (buffer ? buffer : own_buffer)->document_pointer();
    // Setting the same document again would make the editor drop its selection, so a plain refresh
    // must stop here to keep the caret where it is.
    if (document == attached_document)
        return;
    const Session_guard guard(q);
    input->source_changing();
    if (!guard.current())
        return;
    // A remembered lock belongs to the document being left and must not decide the read-only state
    // of the next one.
    lock_remembered = false;
    // The new document gets its reference before the switch and the old one loses its own after
    // it, so neither can be freed while the view still uses it.
    q->send(SCI_ADDREFDOCUMENT, 0, reinterpret_cast<sptr_t>(document));
    q->send(SCI_SETDOCPOINTER, 0, reinterpret_cast<sptr_t>(document));
    if (attached_document)
        q->send(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<sptr_t>(attached_document));
    attached_document = document;
}

void QVX_text_document_item_private::apply_editor_state()
{
    bool read_only = session ? session->read_only() : true;
    if (session && (session->write_pending() || session->workspace_close_pending())) {
        // While a write or a workspace close is pending, the earlier read-only value is stored
        // once. Later calls during the same lock must not overwrite it.
        if (!lock_remembered) {
            lock_read_only = session->read_only_before_lock();
            lock_remembered = true;
        }
    } else if (lock_remembered) {
        // The first call after the lock ends applies the stored value and forgets it; calls after
        // that follow the session again.
        read_only = lock_read_only;
        lock_remembered = false;
    }
    q->send(SCI_SETCODEPAGE, SC_CP_UTF8);
    q->send(SCI_SETREADONLY, read_only);
    // This sets the line ending for newly typed lines and leaves existing ones as they are.
    q->send(SCI_SETEOLMODE,
            qvx::text::eol_mode_from_string(session ? session->newline_mode() : QStringLiteral("lf")));
    q->send(SCI_SETUSETABS, 0);
    q->send(SCI_SETTABINDENTS, 1);
    q->send(SCI_SETTABWIDTH, 4);
    q->send(SCI_SETINDENT, 4);
    apply_wrap_mode();
    q->send(SCI_SETCARETLINEVISIBLE, 1);
    q->send(SCI_SETCARETLINEVISIBLEALWAYS, 1);
    q->send(SCI_SETINDENTATIONGUIDES, SC_IV_LOOKBOTH);
    q->send(SCI_SETMARGINTYPEN, 1, SC_MARGIN_NUMBER);
    apply_bookmark_margin();
}

void QVX_text_document_item_private::apply_wrap_mode()
{
    q->send(SCI_SETWRAPMODE, line_wrap ? SC_WRAP_WORD : SC_WRAP_NONE);
}

QVX_text_document_item::QVX_text_document_item(QQuickItem* parent)
    : Quillpane_item(parent), d(std::make_unique<QVX_text_document_item_private>(this))
{
    // The buffer and the input layer must exist before bind_document, which uses both.
    d->own_buffer = new QVX_text_document_buffer(this);
    d->input = std::make_unique<QVX_text_editor_input>(*this);
    setActiveFocusOnTab(true);
    setAcceptHoverEvents(true);
    d->initialize_margin_roles();
    set_auto_line_number_margin(1, 16);
    d->apply_default_editor_style();
    d->bind_document(d->own_buffer);
    d->apply_editor_state();
    d->apply_theme();
    connect(this, &Quillpane_item::updateUi, this, &QVX_text_document_item::editor_view_state_changed);
    connect(this, &Quillpane_item::updateUi, this, [this] { d->input->view_updated(true); });
    connect(this, &Quillpane_item::updateUi, this,
            [this] { d->refresh_source_attribution_demand(composing()); });
    // Width, font and zoom can change without a new binding, so the margin is refreshed from these
    // signals as well.
    const auto refresh_margin = [this] { d->refresh_source_attribution_presentation(); };
    connect(this, &QQuickItem::widthChanged, this, refresh_margin);
    connect(this, &Quillpane_item::fontChanged, this, refresh_margin);
    connect(this, &Quillpane_item::zoom, this, refresh_margin);
    connect(this, &Quillpane_item::marginClicked, this,
            [this](Scintilla::Position position, Scintilla::KeyMod, int margin) {
                d->on_margin_clicked(position, margin);
            });
}

QVX_text_document_item::~QVX_text_document_item()
{
    // Unbinding first moves the view off the session and disconnects its signals while the private
    // part is still whole. The item's own document reference is given back after that.
    d->unbind_session();
    if (d->attached_document)
        send(SCI_RELEASEDOCUMENT, 0, reinterpret_cast<sptr_t>(d->attached_document));
    d->attached_document = nullptr;
    // The editor base outlives this part of the item; its late view updates must not reach the layer.
    disconnect(this, &Quillpane_item::updateUi, this, nullptr);
    d->input.reset();
}

QVX_text_document_session* QVX_text_document_item::session() const
{
    return d->session;
}

void QVX_text_document_item::set_session(QVX_text_document_session* session)
{
    if (session == d->session.data())
        return;
    const std::uint64_t generation = d->binding_generation;
    const QPointer<QVX_text_document_item> alive(this);
    d->unbind_session();
    // The unbinding must have raised the generation by exactly one. From 5 it should read 6; if a
    // handler bound something else meanwhile it is 7 or more, and that newer binding wins over
    // this call.
    if (!alive || d->binding_generation != generation + 1)
        return;
    d->session = session;
    d->raise_binding();
    if (session)
        d->connect_session_signals(session);
    // Taken after the raise, so it stands for the new binding. session_changed follows the state
    // signals and is dropped if one of their handlers rebinds the item.
    const Session_guard guard(this);
    d->refresh_session_state(true);
    if (guard.current())
        Q_EMIT session_changed();
}

QString QVX_text_document_item::view_id() const
{
    return d->view_id;
}

void QVX_text_document_item::set_view_id(const QString& view_id)
{
    // Comparison uses the trimmed id, so a change in outer blanks alone raises neither the
    // revision nor the signal.
    const QString trimmed = view_id.trimmed();
    if (trimmed == d->view_id)
        return;
    d->view_id = trimmed;
    ++d->view_revision;
    const Session_guard guard(this);
    d->refresh_source_attribution_demand(false);
    if (guard.current())
        Q_EMIT view_id_changed();
}

QString QVX_text_document_item::document_path() const
{
    return d->session ? d->session->file_path() : QString();
}

bool QVX_text_document_item::document_read_only() const
{
    // Returns the cached flag rather than asking the session, so the answer stays true after
    // lose_session, when there is no session left to ask.
    return d->document_read_only;
}

bool QVX_text_document_item::modified() const
{
    return d->session && d->session->dirty();
}

QString QVX_text_document_item::title() const
{
    return d->session ? d->session->display_title() : QStringLiteral("Document");
}

QString QVX_text_document_item::error_text() const
{
    return d->session ? d->session->error_text() : QString();
}

bool QVX_text_document_item::line_wrap_enabled() const
{
    return d->line_wrap;
}

void QVX_text_document_item::set_line_wrap_enabled(bool enabled)
{
    if (enabled == d->line_wrap)
        return;
    d->line_wrap = enabled;
    d->apply_wrap_mode();
    Q_EMIT line_wrap_enabled_changed();
}

QString QVX_text_document_item::editor_keybindings() const
{
    return d->input->scheme_id();
}

void QVX_text_document_item::set_editor_keybindings(const QString& scheme)
{
    const QPointer<QVX_text_document_item> alive(this);
    // Changing the scheme can run code that destroys the item, so alive is tested before the
    // signal is raised.
    if (d->input->set_scheme(scheme) && alive)
        Q_EMIT editor_keybindings_changed();
}

bool QVX_text_document_item::editor_claims_escape() const
{
    return d->input->active();
}

QString QVX_text_document_item::editor_context_menu_text(int command_id, const QString& native_text) const
{
    return d->input->context_menu_text(command_id, native_text);
}

std::uint64_t QVX_text_document_item::view_revision() const
{
    return d->view_revision;
}

QVX_text_editor_input& QVX_text_document_item::keyboard_layer() const
{
    return *d->input;
}

bool QVX_text_document_item::line_copy_clipboard_enabled() const
{
    return line_copy_enabled();
}

void QVX_text_document_item::set_line_copy_clipboard_enabled(bool enabled)
{
    if (enabled == line_copy_enabled())
        return;
    set_line_copy_enabled(enabled);
    Q_EMIT line_copy_clipboard_enabled_changed();
}

bool QVX_text_document_item::source_attribution_enabled() const
{
    return d->source_attribution;
}

void QVX_text_document_item::set_source_attribution_enabled(bool enabled)
{
    if (enabled == d->source_attribution)
        return;
    d->source_attribution = enabled;
    const Session_guard guard(this);
    d->refresh_source_attribution_demand(false);
    if (guard.current())
        Q_EMIT source_attribution_enabled_changed();
}

// Loads nothing itself: the handler of reload_requested does the work, and the view is refreshed
// afterwards if the binding still stands. True means the request went out, not that loading
// succeeded.
bool QVX_text_document_item::reload()
{
    if (!d->session)
        return false;
    const Session_guard guard(this);
    Q_EMIT reload_requested();
    if (guard.current())
        d->refresh_session_state(true);
    return true;
}

// Same pattern as reload(): the writing is left to the handler of save_requested, and true says
// nothing about its success.
bool QVX_text_document_item::save()
{
    if (!d->session)
        return false;
    const Session_guard guard(this);
    Q_EMIT save_requested();
    if (guard.current())
        d->refresh_session_state(true);
    return true;
}

void QVX_text_document_item::select_all()
{
    send(SCI_SELECTALL);
}

// Caret and anchor are byte positions in the UTF-8 text, not character counts.
QVariantMap QVX_text_document_item::editor_view_state() const
{
    return {{QStringLiteral("caret"), qint64(send(SCI_GETCURRENTPOS))},
            {QStringLiteral("anchor"), qint64(send(SCI_GETANCHOR))},
            {QStringLiteral("first_visible_line"), qint64(send(SCI_GETFIRSTVISIBLELINE))},
            {QStringLiteral("x_offset"), qint64(send(SCI_GETXOFFSET))}};
}

void QVX_text_document_item::restore_editor_view_state(const QVariantMap& state)
{
    if (state.isEmpty())
        return;
    const qint64 length = send(SCI_GETLENGTH);
    const auto value = [&state](const char* key) { return state.value(QLatin1String(key)).toLongLong(); };
    // The document may have become shorter since the state was saved: an anchor of 500 in a text
    // of 120 bytes becomes 120. Missing keys read as 0. Clamping also matters because the editor
    // gives negative positions a meaning of their own.
    const qint64 anchor = std::clamp(value("anchor"), qint64(0), length);
    const qint64 caret = std::clamp(value("caret"), qint64(0), length);
    const Session_guard guard(this);
    // Setting the selection scrolls the caret into view, so the saved scroll position has to be
    // restored after it.
    send(SCI_SETSEL, uptr_t(anchor), sptr_t(caret));
    // The lower bound of 0 keeps a negative number from turning into a huge one in the unsigned
    // cast.
    if (guard.current())
        send(SCI_SETFIRSTVISIBLELINE, uptr_t(std::max(value("first_visible_line"), qint64(0))));
    if (guard.current())
        send(SCI_SETXOFFSET, uptr_t(std::max(value("x_offset"), qint64(0))));
}
