/*
 * Takes an sfnt font file apart into tables and assembles one from them. Reading checks the
 * directory and each table's range before copying, so the tables do not depend on the input bytes.
 * Writing ignores the offsets and lengths that were read and derives them anew, which lets a
 * caller replace a table's data with data of another size. The whole-file checksum comes last
 * because it covers everything else.
 */
#include "qvx_fonts/sfnt_file.h"

#include <QtEndian>

namespace qvx_fonts {
namespace {

constexpr std::uint32_t checksum_adjustment_constant = 0xB1B0AFBA;
constexpr qsizetype header_size = 12;
constexpr qsizetype directory_record_size = 16;
// Position of the 32-bit checksum adjustment in the head table, which must therefore have at least
// 12 bytes to be patched.
constexpr qsizetype adjustment_offset = 8;

std::uint32_t read_u32(const QByteArray& bytes, qsizetype at)
{
    return qFromBigEndian<quint32>(bytes.constData() + at);
}

void append_u16(QByteArray& out, std::uint32_t value)
{
    char bytes[2];
    qToBigEndian<quint16>(quint16(value), bytes);
    out.append(bytes, 2);
}

void append_u32(QByteArray& out, std::uint32_t value)
{
    char bytes[4];
    qToBigEndian<quint32>(value, bytes);
    out.append(bytes, 4);
}

void pad_to_word(QByteArray& out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

// The head checksum is defined with its adjustment field at zero. Changing a copy leaves the
// caller's font as it was.
QByteArray with_zero_adjustment(const Sfnt_table& table)
{
    QByteArray data = table.data;
    if (table.tag == "head" && data.size() >= adjustment_offset + 4)
        qToBigEndian<quint32>(0, data.data() + adjustment_offset);
    return data;
}

}

bool read_sfnt_font(const QByteArray& bytes, Sfnt_font* font, QString* error)
{
    const qint64 size = bytes.size();
    if (size < header_size) {
        *error = QStringLiteral("The font is too short to contain an sfnt header.");
        return false;
    }
    const std::uint32_t version = read_u32(bytes, 0);
    // 0x00010000 stands for TrueType outlines and "OTTO" for CFF; other signatures, font
    // collections among them, are refused.
    if (version != 0x00010000 && bytes.left(4) != "OTTO") {
        *error = QStringLiteral("Unsupported sfnt version 0x%1.").arg(version, 8, 16, QLatin1Char('0'));
        return false;
    }
    const qint64 table_count = qFromBigEndian<quint16>(bytes.constData() + 4);
    // Makes the directory reads in the loop valid: 10 tables need 12 + 160 = 172 bytes.
    if (size < header_size + directory_record_size * table_count) {
        *error = QStringLiteral("The table directory runs past the end of the font.");
        return false;
    }
    font->version = bytes.left(4);
    font->tables.clear();
    for (qint64 index = 0; index < table_count; ++index) {
        const qsizetype at = header_size + directory_record_size * index;
        Sfnt_table table;
        table.tag = bytes.mid(at, 4);
        // The stored checksum at bytes 4 to 7 of the record is skipped, as writing computes a new
        // one.
        table.offset = read_u32(bytes, at + 8);
        table.length = read_u32(bytes, at + 12);
        // In 64 bits: an offset and length whose 32-bit sum wraps still lie past the end.
        if (qint64(table.offset) + qint64(table.length) > size) {
            *error =
                QStringLiteral("Table %1 runs past the end of the font.").arg(QString::fromLatin1(table.tag));
            return false;
        }
        table.data = bytes.mid(table.offset, table.length);
        font->tables.append(table);
    }
    return true;
}

std::uint32_t sfnt_checksum(const QByteArray& bytes)
{
    std::uint32_t sum = 0;
    // Integer division rounds down to full words: 10 bytes give 8, and the last 2 are padded in a
    // copy below.
    const qsizetype whole_words = bytes.size() / 4 * 4;
    for (qsizetype at = 0; at < whole_words; at += 4)
        sum += read_u32(bytes, at);
    if (whole_words < bytes.size()) {
        QByteArray tail = bytes.mid(whole_words);
        tail.append(4 - tail.size(), '\0');
        sum += read_u32(tail, 0);
    }
    return sum;
}

QByteArray write_sfnt_font(const Sfnt_font& font)
{
    const std::uint32_t table_count = std::uint32_t(font.tables.size());
    std::uint32_t entry_selector = 0;
    // Finds the largest power of two not above the table count. For 10 tables the selector is 3,
    // the search range 16 * 8 = 128 and the remaining shift 160 - 128 = 32.
    while ((2u << entry_selector) <= table_count)
        ++entry_selector;
    const std::uint32_t search_range = 16u << entry_selector;

    QByteArray out = font.version;
    append_u16(out, table_count);
    append_u16(out, search_range);
    append_u16(out, entry_selector);
    append_u16(out, 16 * table_count - search_range);

    QList<QByteArray> contents;
    std::uint32_t offset = std::uint32_t(header_size + directory_record_size * table_count);
    qsizetype head_offset = -1;
    for (const Sfnt_table& table : font.tables) {
        const QByteArray data = with_zero_adjustment(table);
        out.append(table.tag);
        append_u32(out, sfnt_checksum(data));
        append_u32(out, offset);
        // The directory holds the unpadded length, while the offset moves on by the padded one: 10
        // bytes advance it by 12. pad_to_word() must add the same amount, or later offsets would
        // miss their tables.
        append_u32(out, std::uint32_t(data.size()));
        if (table.tag == "head" && data.size() >= adjustment_offset + 4)
            head_offset = offset;
        offset += (std::uint32_t(data.size()) + 3) / 4 * 4;
        contents.append(data);
    }
    for (const QByteArray& data : contents) {
        out.append(data);
        pad_to_word(out);
    }
    // The field is still zero while the file is summed, so storing the difference raises the total
    // to exactly the constant, modulo 2^32. That works because the field lies on a four-byte
    // boundary and counts as one word.
    if (head_offset >= 0)
        qToBigEndian<quint32>(checksum_adjustment_constant - sfnt_checksum(out),
                              out.data() + head_offset + adjustment_offset);
    return out;
}

}
