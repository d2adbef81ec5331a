/*
 * Styles the rest of a document in bounded slices, with a zero-delay timer letting the event loop
 * run in between. request_syntax_repair records the revisions and the starting point;
 * repair_syntax colours one slice and restarts the timer while those revisions still hold.
 */
#include "text/qvx_text_document_buffer.h"

#include "text/qvx_text_document_buffer_private.h"

#include <QPointer>

#include <algorithm>

namespace {

constexpr qint64 repair_step_lines = 128;
constexpr qint64 repair_step_bytes = 65536;

}

void QVX_text_document_buffer::request_syntax_repair()
{
    // Raised before the early returns, so a slice that is interrupted by this call stops in every
    // case.
    ++d->repair_generation;
    d->repair_timer->stop();
    if (!d->document_owner)
        return;
    d->repair_content_revision = d->document_owner->native_content_revision();
    d->repair_binding_revision = d->document_owner->native_binding_revision();
    const qint64 styled_until = d->send(SCI_GETENDSTYLED);
    if (styled_until >= length())
        return;
    // In Scintilla 0 means that the container does the styling, so there is no lexer to run.
    if (d->send(SCI_GETLEXER) == 0)
        return;
    // The styled end may lie inside a line; lexing resumes from that line's start.
    d->repaired_until =
        d->send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(d->send(SCI_LINEFROMPOSITION, styled_until)));
    d->repair_timer->start(0);
}

void QVX_text_document_buffer::repair_syntax()
{
    Quillpane_item* owner = d->document_owner.get();
    if (!owner)
        return;
    const auto revisions_unchanged = [this, owner] {
        return owner->native_content_revision() == d->repair_content_revision &&
               owner->native_binding_revision() == d->repair_binding_revision;
    };
    if (!revisions_unchanged())
        return;
    const qint64 document_length = length();
    const qint64 styled_until = d->send(SCI_GETENDSTYLED);
    if (styled_until >= document_length)
        return;
    // Painting a view may have styled further than the last slice did, so the later position wins.
    const qint64 start = std::max<qint64>(
        d->repaired_until,
        d->send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(d->send(SCI_LINEFROMPOSITION, styled_until))));
    if (start >= document_length)
        return;

    const qint64 start_line = d->send(SCI_LINEFROMPOSITION, static_cast<uptr_t>(start));
    qint64 end_line = d->send(SCI_LINEFROMPOSITION,
                              static_cast<uptr_t>(std::min(document_length, start + repair_step_bytes)));
    // With lines of 100 bytes the line limit ends the slice after 128 lines. A line longer than
    // the byte limit gives an end line equal to the start line, which is raised by one so that the
    // slice still advances.
    end_line = std::max(std::min(end_line, start_line + repair_step_lines), start_line + 1);
    const qint64 end = end_line < d->send(SCI_GETLINECOUNT)
                           ? d->send(SCI_POSITIONFROMLINE, static_cast<uptr_t>(end_line))
                           : document_length;

    // Styling may emit signals whose handlers edit or destroy the buffer.
    const QPointer<QVX_text_document_buffer> alive(this);
    const std::uint64_t generation = d->repair_generation;
    d->send(SCI_COLOURISE, static_cast<uptr_t>(start), end);
    if (!alive || d->repair_generation != generation || !revisions_unchanged())
        return;
    const qint64 new_styled_until = d->send(SCI_GETENDSTYLED);
    // Without progress the timer is not restarted, otherwise it would fire forever.
    if (new_styled_until <= start)
        return;
    d->repaired_until = end;
    // A lexer may style past the requested end; once it has reached the document's end, no further
    // slice is needed.
    if (end < document_length && new_styled_until < document_length)
        d->repair_timer->start(0);
}
