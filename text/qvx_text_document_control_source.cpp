/*
 * Reads live source text in pages of whole UTF-8 scalars. read_source resolves the handle, checks
 * the content token and asks source_slice for raw bytes, which it copies from the editor item and
 * validates scalar by scalar. The token is compared again after the copy, and the page is then
 * shortened until the reply fits. Offsets are bytes throughout, so a caller continues at
 * next_byte_offset with the same token.
 */
#include "text/qvx_text_document_control_private.h"

#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"
#include "text/text_document_read.h"

namespace {

// A scalar needs at most three bytes beyond the limit to be read whole.
constexpr int scalar_overhang = 3;

// Continuation bytes have the form 10xxxxxx, so a position holding one is not the start of a
// scalar.
bool continuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the strict UTF-8 scalar at the position, 0 when it is invalid or cut off.
int scalar_length(const QByteArray& bytes, qsizetype position)
{
    // The position must lie inside the array, since at() does not accept the end.
    const auto lead = static_cast<unsigned char>(bytes.at(position));
    int length = 0;
    char32_t minimum = 0;
    char32_t value = 0;
    if (lead < 0x80)
        return 1;
    // Leads 0xC0 and 0xC1 could only begin overlong forms, and those above 0xF4 would exceed
    // 0x10FFFF, so they fall through to 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (bytes.size() - position < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        const char byte = bytes.at(position + i);
        if (!continuation(byte))
            return 0;
        // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (static_cast<unsigned char>(byte) & 0x3F);
    }
    // Rejects what the lead byte alone cannot: E0 80 80 decodes to 0, below the three-byte minimum
    // of 0x800, and ED A0 80 decodes to the surrogate 0xD800.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return length;
}

qvx::QVX_control_result invalid_offset()
{
    return QVX_text_document_control::Impl::failure(QStringLiteral("invalid_offset"),
                                                    QStringLiteral("Source offset is out of range."));
}

}

// Copies at most max_bytes from the offset and ends on a scalar boundary. With stop_at_line_end it
// also ends before the first CR or LF. The bytes count only when the result is ok; an invalid
// scalar fails the slice even if valid text came before it.
QVX_text_document_control::Impl::Native_slice
QVX_text_document_control::Impl::source_slice(Quillpane_item& item, qint64 offset, int max_bytes,
                                              bool stop_at_line_end)
{
    Native_slice slice;
    const qint64 total = item.send(SCI_GETLENGTH, 0, 0);
    if (offset < 0 || offset > total) {
        slice.result = invalid_offset();
        return slice;
    }
    const qint64 wanted = std::min<qint64>(total - offset, qint64(max_bytes) + scalar_overhang);
    // One byte more than wanted, for the terminating NUL that Scintilla writes after the text.
    QByteArray buffer(wanted + 1, '\0');
    Sci_TextRangeFull range{{offset, offset + wanted}, buffer.data()};
    if (item.send(SCI_GETTEXTRANGEFULL, 0, reinterpret_cast<sptr_t>(&range)) != wanted) {
        slice.result = qvx::qvx_text_document_control_unavailable();
        return slice;
    }
    buffer.chop(1);
    qsizetype position = 0;
    bool line_end = false;
    while (position < buffer.size()) {
        const char byte = buffer.at(position);
        // Tested before the limit, so a line end lying exactly at max_bytes still marks the slice
        // as ending at a boundary.
        if (stop_at_line_end && (byte == '\r' || byte == '\n')) {
            line_end = true;
            break;
        }
        if (position >= max_bytes)
            break;
        const int length = scalar_length(buffer, position);
        if (length == 0) {
            slice.result =
                failure(QStringLiteral("invalid_utf8"),
                        QStringLiteral("The requested source range is not valid UTF-8 at that offset."));
            return slice;
        }
        // A scalar crossing the limit is left for the next page: "abc€" with a limit of 4 yields 3
        // bytes, as the sign would end at 6.
        if (position + length > max_bytes)
            break;
        position += length;
    }
    buffer.truncate(position);
    slice.bytes = std::move(buffer);
    slice.ends_at_boundary = line_end || offset + position == total;
    slice.result = qvx::QVX_control_result::success(QVariant());
    return slice;
}

qvx::QVX_control_result QVX_text_document_control::Impl::read_source(const QVariantMap& arguments,
                                                                     const Accept_function& accept)
{
    const QString handle_text = arguments.value(QStringLiteral("document_handle")).toString();
    QVX_text_document_session* session = session_for_handle(handle_text);
    if (!session)
        return stale();
    if (!manager->text_document_control_allowed(session) || !session->source_available())
        return qvx::qvx_text_document_control_unavailable();
    const QVariantMap token = native_token(*session);
    const QString expected = QStringLiteral("expected_content_token");
    // Without a token the present content is read; with one, both revisions must match.
    if (arguments.contains(expected) && arguments.value(expected).toMap() != token)
        return stale();
    Quillpane_item& item = *session->document_buffer()->document_owner();
    const quint64 offset = arguments.value(QStringLiteral("byte_offset")).toString().toULongLong();
    const quint64 total = quint64(item.send(SCI_GETLENGTH, 0, 0));
    // Compared unsigned before the cast below, so a huge offset cannot turn negative. An offset
    // equal to the total is valid and gives an empty, complete page.
    if (offset > total)
        return invalid_offset();
    const Native_slice slice =
        source_slice(item, qint64(offset), arguments.value(QStringLiteral("max_bytes")).toInt(), false);
    if (!slice.result.ok)
        return slice.result;
    // Guards against content that changed during the read, which would pair these bytes with the
    // wrong token.
    if (native_token(*session) != token)
        return stale();
    qsizetype length = slice.bytes.size();
    while (true) {
        const qvx::QVX_control_result reply = qvx::QVX_control_result::success(QVariantMap{
            {QStringLiteral("document_handle"), handle_text},
            {QStringLiteral("content_token"), token},
            {QStringLiteral("byte_offset"), QString::number(offset)},
            {QStringLiteral("next_byte_offset"), QString::number(offset + quint64(length))},
            {QStringLiteral("byte_length"), QString::number(total)},
            {QStringLiteral("complete"), offset + quint64(length) == total},
            {QStringLiteral("source"),
             qvx::decode_text_document_body(QByteArrayView(slice.bytes).first(length))},
        });
        if (qvx::qvx_text_document_control_result_fits(reply) && accept(reply))
            return reply;
        // Halving may land inside a scalar, so the length moves back to a lead byte: for "a€" of 4
        // bytes, 2 is a continuation byte and the length becomes 1. The index stays in range
        // because the halved length is below the slice size.
        length = std::min(slice.bytes.size(), length / 2);
        while (length > 0 && continuation(slice.bytes.at(length)))
            --length;
        // No scalar is left to send, and an empty page that is not complete would make the caller
        // ask for the same offset again.
        if (length == 0)
            return oversized();
    }
}
