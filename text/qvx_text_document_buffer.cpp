/*
 * Puts a QObject interface in front of the document held by a hidden editor item. Accessors and
 * setters are messages that go through the private send, and the item's signals come out as the
 * buffer's own. These signals are delivered synchronously, so a slot can run, and even destroy the
 * buffer, while one of its methods is still sending. The constructor also wires the timer that
 * drives the syntax repair requested after a text replacement.
 */
#include "text/qvx_text_document_buffer.h"

#include "text/qvx_text_document_buffer_private.h"
#include "text/text_document_read.h"

#include <QPointer>

namespace {

constexpr int utf8_code_page = 65001;

}

QVX_text_document_buffer_private::QVX_text_document_buffer_private(QVX_text_document_buffer* owner)
    : buffer(owner), document_owner(std::make_unique<Quillpane_item>()),
      repair_timer(std::make_unique<QTimer>())
{
    // A new document starts as UTF-8 with LF line ends; set_code_page and set_eol_mode can change
    // that later.
    send(SCI_SETCODEPAGE, utf8_code_page);
    send(SCI_SETEOLMODE, SC_EOL_LF);
}

QVX_text_document_buffer_private::~QVX_text_document_buffer_private()
{
    // The timer goes first, so that no repair slice can fire while the item waits for its
    // deletion.
    repair_timer.reset();
    // A slot may destroy the buffer while the engine is still inside a notification about this document:
    // the item goes on the next event-loop turn, after the engine has returned.
    if (document_owner)
        document_owner.release()->deleteLater();
}

// Without an item the answer is 0, which callers see as an empty, writable document.
sptr_t QVX_text_document_buffer_private::send(unsigned int message, uptr_t wparam, sptr_t lparam) const
{
    return document_owner ? document_owner->send(message, wparam, lparam) : 0;
}

QVX_text_document_buffer::QVX_text_document_buffer(QObject* parent)
    : QObject(parent), d(std::make_unique<QVX_text_document_buffer_private>(this))
{
    Quillpane_item* owner = d->document_owner.get();
    // A direct connection runs the slots inside the edit, before the send that caused it returns.
    connect(owner, &Quillpane_item::textChanged, this, &QVX_text_document_buffer::content_changed,
            Qt::DirectConnection);
    connect(owner, &Quillpane_item::modifyAttemptReadOnly, this, &QVX_text_document_buffer::modify_attempt,
            Qt::DirectConnection);
    // The item reports leaving the save point; the buffer reports being at it.
    connect(
        owner, &Quillpane_item::savePointChanged, this, [this](bool dirty) { Q_EMIT save_point(!dirty); },
        Qt::DirectConnection);
    // The timer has two owners, the unique_ptr and this parent. The private object is destroyed
    // before the QObject base deletes its children, and a destroyed timer leaves its parent's
    // list, so it is deleted once.
    d->repair_timer->setParent(this);
    d->repair_timer->setSingleShot(true);
    connect(d->repair_timer.get(), &QTimer::timeout, this, &QVX_text_document_buffer::repair_syntax);
}

QVX_text_document_buffer::~QVX_text_document_buffer() = default;

Quillpane_item* QVX_text_document_buffer::document_owner() const
{
    return d->document_owner.get();
}

void* QVX_text_document_buffer::document_pointer() const
{
    return reinterpret_cast<void*>(d->send(SCI_GETDOCPOINTER));
}

qsizetype QVX_text_document_buffer::length() const
{
    return static_cast<qsizetype>(d->send(SCI_GETTEXTLENGTH));
}

QByteArray QVX_text_document_buffer::document_bytes() const
{
    if (!d->document_owner)
        return {};
    const qsizetype size = length();
    // The extra byte takes the terminating NUL that SCI_GETTEXT writes: for "abc" four bytes are
    // fetched and the last is chopped off.
    QByteArray bytes(size + 1, Qt::Uninitialized);
    d->send(SCI_GETTEXT, static_cast<uptr_t>(size + 1), reinterpret_cast<sptr_t>(bytes.data()));
    bytes.chop(1);
    return bytes;
}

QString QVX_text_document_buffer::document_text() const
{
    return qvx::decode_text_document_body(document_bytes());
}

bool QVX_text_document_buffer::read_only() const
{
    return d->send(SCI_GETREADONLY) != 0;
}

int QVX_text_document_buffer::code_page() const
{
    return static_cast<int>(d->send(SCI_GETCODEPAGE));
}

int QVX_text_document_buffer::eol_mode() const
{
    return static_cast<int>(d->send(SCI_GETEOLMODE));
}

void QVX_text_document_buffer::replace_text(QByteArrayView bytes)
{
    if (!d->document_owner)
        return;
    const bool was_read_only = read_only();
    // The editor refuses edits to a read-only document, so the flag is lifted for the replacement
    // and put back afterwards.
    if (was_read_only)
        d->send(SCI_SETREADONLY, 0);
    // The target covers the whole document; the minimal replacement itself skips the common start
    // and end, so turning "abcd" into "abXd" touches only the "c".
    d->send(SCI_SETTARGETRANGE, 0, length());
    // The edit's signals reach slots that may destroy the buffer.
    const QPointer<QVX_text_document_buffer> alive(this);
    // The size is passed along, so the bytes need no terminating NUL and may contain one.
    d->send(SCI_REPLACETARGETMINIMAL, static_cast<uptr_t>(bytes.size()),
            reinterpret_cast<sptr_t>(bytes.data()));
    // If the buffer is gone, so is d, and nothing below may be touched.
    if (!alive)
        return;
    if (was_read_only)
        d->send(SCI_SETREADONLY, 1);
    request_syntax_repair();
}

void QVX_text_document_buffer::set_read_only(bool read_only)
{
    d->send(SCI_SETREADONLY, read_only ? 1 : 0);
}

void QVX_text_document_buffer::set_code_page(int code_page)
{
    d->send(SCI_SETCODEPAGE, static_cast<uptr_t>(code_page));
}

void QVX_text_document_buffer::set_eol_mode(int mode)
{
    d->send(SCI_SETEOLMODE, static_cast<uptr_t>(mode));
}

void QVX_text_document_buffer::set_save_point()
{
    d->send(SCI_SETSAVEPOINT);
}

void QVX_text_document_buffer::delete_undo_history()
{
    d->send(SCI_EMPTYUNDOBUFFER);
}
