/*
 * Loads a file in stages: kind of file, size, binary bytes chunk by chunk, then UTF-8 validity
 * over the whole. The first stage that fails ends the read with a message, a code and a detail.
 * The limit is tested both before and during reading, since a file can grow in between. Decoding
 * the bytes to a string is a separate step.
 */
#include "text/text_document_read.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace qvx {
namespace {

constexpr qint64 read_chunk_bytes = 1 << 20;

Text_document_read_result failure(QString text, QString code, QString detail)
{
    Text_document_read_result result;
    result.error_text = std::move(text);
    result.error_code = std::move(code);
    result.error_detail = std::move(detail);
    return result;
}

Text_document_read_result too_large(qint64 size, qint64 limit)
{
    return failure(QStringLiteral("The file is too large to open in the editor."),
                   QStringLiteral("too_large"),
                   QStringLiteral("File size: %1 bytes. Limit: %2 bytes.").arg(size).arg(limit));
}

// The result lies between 1 and the ceiling: 0 gives 2147483647, 5000 stays 5000.
qint64 effective_limit(qint64 maximum_bytes)
{
    if (maximum_bytes <= 0)
        return text_document_byte_ceiling;
    return std::min(maximum_bytes, text_document_byte_ceiling);
}

bool is_binary_byte(unsigned char byte)
{
    // The lead and continuation bytes of multi-byte UTF-8 are 0x80 or above, so non-ASCII text
    // cannot trip this test.
    return byte <= 0x08 || byte == 0x0B || (byte >= 0x0E && byte <= 0x1F);
}

bool is_continuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed sequence starting at `at`, or 0 when it is malformed.
qsizetype utf8_sequence_length(QByteArrayView bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    if (lead < 0x80)
        return 1;
    qsizetype length = 0;
    // Four leads narrow the second byte's range. 0xE0 needs at least 0xA0 and 0xF0 at least 0x90,
    // or a shorter form would do; 0xED stops at 0x9F, before the surrogates, and 0xF4 at 0x8F,
    // which ends at U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        // Continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence.
        return 0;
    }
    // A sequence broken off by the end of the bytes is malformed: E2 82 alone gives 0, E2 82 AC
    // gives 3.
    if (at + length > bytes.size())
        return 0;
    const auto second = static_cast<unsigned char>(bytes[at + 1]);
    if (second < low || second > high)
        return 0;
    for (qsizetype i = 2; i < length; ++i)
        if (!is_continuation(static_cast<unsigned char>(bytes[at + i])))
            return 0;
    return length;
}

Text_document_read_result binary_content()
{
    return failure(QStringLiteral("The file appears to be binary."), QStringLiteral("binary"),
                   QStringLiteral("Binary files cannot be edited in the text editor."));
}

Text_document_read_result checked_content(QByteArray bytes)
{
    // Runs on the joined bytes, because a character may straddle two chunks.
    if (!text_document_is_valid_utf8(bytes))
        return failure(QStringLiteral("The file is not valid UTF-8 text."), QStringLiteral("invalid_utf8"),
                       QStringLiteral("The editor only opens UTF-8 text without replacement."));
    Text_document_read_result result;
    result.bytes = std::move(bytes);
    return result;
}

}

Text_document_read_result read_text_document_file(const QString& path, qint64 maximum_bytes)
{
    // Checked before opening: opening a FIFO for reading would wait for a writer.
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("File not found: %1").arg(path), QStringLiteral("missing_file"), path);
    if (!info.isFile())
        return failure(QStringLiteral("This path is not a regular file."), QStringLiteral("file_unavailable"),
                       path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(QStringLiteral("The file cannot be read."), QStringLiteral("file_unavailable"),
                       file.errorString());
    const qint64 limit = effective_limit(maximum_bytes);
    if (file.size() > limit)
        return too_large(file.size(), limit);
    QByteArray bytes;
    bytes.reserve(file.size());
    // One byte past the limit is enough to see that the file grew beyond it while being read.
    while (bytes.size() <= limit) {
        // With a limit of 10, a 10-byte file is asked for 11 bytes and then for 1 more, which
        // comes back empty and ends the loop; an 11th byte would lift the size past the limit.
        const QByteArray chunk = file.read(std::min(read_chunk_bytes, limit + 1 - bytes.size()));
        if (file.error() != QFileDevice::NoError)
            return failure(QStringLiteral("The file could not be read completely."),
                           QStringLiteral("file_unavailable"), file.errorString());
        if (chunk.isEmpty())
            break;
        // Checked block by block: a large file of zeros is refused at its first block, not after all of it.
        if (text_document_contains_binary_bytes(chunk))
            return binary_content();
        bytes += chunk;
    }
    // The larger of the two sizes is reported, so the message shows a size above the limit even if
    // the file has shrunk again.
    if (bytes.size() > limit)
        return too_large(std::max<qint64>(file.size(), bytes.size()), limit);
    return checked_content(std::move(bytes));
}

QString decode_text_document_body(QByteArrayView bytes)
{
    // Stateless makes a sequence broken off at the end count as an error instead of being held
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

bool text_document_contains_binary_bytes(const QByteArray& bytes)
{
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char byte) { return is_binary_byte(static_cast<unsigned char>(byte)); });
}

bool text_document_is_valid_utf8(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const qsizetype length = utf8_sequence_length(bytes, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

}
