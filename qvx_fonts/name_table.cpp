/*
 * Translates between the bytes of an OpenType name table and a list of records, and between a
 * record's bytes and text. Reading checks the header, then the record array, then each string
 * before copying it. Writing produces the header, all records and then the strings, in list order.
 * Text conversion is chosen by platform ID; the encoding and language IDs are only carried along.
 */
#include "qvx_fonts/name_table.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtEndian>

#include <algorithm>

namespace qvx_fonts {
namespace {

// The header is three 16-bit fields and a record is six, hence 6 and 12 bytes.
constexpr qsizetype header_size = 6;
constexpr qsizetype record_size = 12;
constexpr unsigned short unicode_platform = 0;
constexpr unsigned short macintosh_platform = 1;
constexpr unsigned short windows_platform = 3;

// Does no bounds check; the caller must have made sure that two bytes exist at this position.
unsigned short read_u16(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint16>(bytes.constData() + at);
}

void append_u16(QByteArray& out, qsizetype value)
{
    char bytes[2];
    qToBigEndian<quint16>(quint16(value), bytes);
    out.append(bytes, 2);
}

bool is_utf16_platform(unsigned short platform)
{
    return platform == unicode_platform || platform == windows_platform;
}

bool is_ascii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Qt's UTF-16 decoder lets unpaired surrogates through; a name holding one is not valid UTF-16.
bool has_unpaired_surrogate(const QString& text)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        // A high surrogate followed by a low one is skipped as a pair, so D83D DE00 passes, while
        // DE00 alone or D83D at the end is reported.
        if (text[index].isHighSurrogate() && index + 1 < text.size() && text[index + 1].isLowSurrogate())
            ++index;
        else if (text[index].isSurrogate())
            return true;
    }
    return false;
}

}

bool read_name_records(const QByteArray& table, QList<Name_record>* records, QString* error)
{
    const qint64 size = table.size();
    if (size < header_size) {
        *error = QStringLiteral("The name table is too short to contain a header.");
        return false;
    }
    const unsigned short format = read_u16(table, 0);
    if (format != 0) {
        *error = QStringLiteral("Unsupported name table format %1.").arg(format);
        return false;
    }
    const qint64 count = read_u16(table, 2);
    const qint64 storage = read_u16(table, 4);
    // Checked once for the whole array, so the field reads in the loop stay inside the table. Two
    // records need 6 + 24 = 30 bytes.
    if (size < header_size + record_size * count) {
        *error = QStringLiteral("The name records run past the end of the name table.");
        return false;
    }
    records->clear();
    for (qint64 index = 0; index < count; ++index) {
        const qsizetype at = header_size + record_size * index;
        Name_record record;
        record.platform_id = read_u16(table, at);
        record.encoding_id = read_u16(table, at + 2);
        record.language_id = read_u16(table, at + 4);
        record.name_id = read_u16(table, at + 6);
        const qint64 length = read_u16(table, at + 8);
        const qint64 offset = read_u16(table, at + 10);
        // String offsets count from the storage area, not from the table start. With storage 30,
        // offset 4 and length 10 the string fills bytes 34 to 43, so the table needs at least 44.
        if (storage + offset + length > size) {
            *error = QStringLiteral("Name record %1 runs past the end of the name table.").arg(index);
            // Records read before the bad one remain in the list, so its content means nothing
            // after a false return.
            return false;
        }
        record.value = table.mid(storage + offset, length);
        records->append(record);
    }
    return true;
}

QByteArray build_name_table(const QList<Name_record>& records)
{
    QByteArray out;
    append_u16(out, 0);
    append_u16(out, records.size());
    // Storage starts right behind the records.
    append_u16(out, header_size + record_size * records.size());
    qsizetype offset = 0;
    for (const Name_record& record : records) {
        append_u16(out, record.platform_id);
        append_u16(out, record.encoding_id);
        append_u16(out, record.language_id);
        append_u16(out, record.name_id);
        append_u16(out, record.value.size());
        append_u16(out, offset);
        // Strings of 8 and 10 bytes get offsets 0 and 8. This holds only while the loop below
        // appends them in the same order and without padding.
        offset += record.value.size();
    }
    for (const Name_record& record : records)
        out.append(record.value);
    return out;
}

bool decode_name(const Name_record& record, QString* text)
{
    if (is_utf16_platform(record.platform_id)) {
        // UTF-16 units are two bytes, so an odd size means a truncated string.
        if (record.value.size() % 2 != 0)
            return false;
        // A leading U+FEFF is part of the name here, not a byte-order mark.
        QStringDecoder decoder(QStringConverter::Utf16BE,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        QString decoded = decoder.decode(record.value);
        if (decoder.hasError() || has_unpaired_surrogate(decoded))
            return false;
        *text = decoded;
        return true;
    }
    // Macintosh encodings differ above 0x7F, and the encoding ID is not consulted, so only the
    // range they share is accepted.
    if (record.platform_id == macintosh_platform && is_ascii(record.value)) {
        *text = QString::fromLatin1(record.value);
        return true;
    }
    return false;
}

bool encode_name(unsigned short platform, const QString& text, QByteArray* bytes)
{
    if (is_utf16_platform(platform)) {
        // Without the WriteBom flag no byte-order mark is put in front, so the bytes hold just the
        // name.
        QStringEncoder encoder(QStringConverter::Utf16BE, QStringConverter::Flag::Stateless);
        QByteArray encoded = encoder.encode(text);
        if (encoder.hasError())
            return false;
        *bytes = encoded;
        return true;
    }
    // Every platform that is not UTF-16 lands here, not only Macintosh. During marking,
    // decode_name() has already turned the others away.
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 128; });
    if (!ascii)
        return false;
    *bytes = text.toLatin1();
    return true;
}

}
