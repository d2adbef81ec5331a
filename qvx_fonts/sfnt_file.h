#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace qvx_fonts {

struct Sfnt_table {
    QByteArray tag;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    QByteArray data;
};

struct Sfnt_font {
    QByteArray version;
    QList<Sfnt_table> tables;
};

// Reads the header and table directory of an sfnt font; false with the reason in *error when the bytes
// are no readable TrueType or CFF font.
bool read_sfnt_font(const QByteArray& bytes, Sfnt_font* font, QString* error);

// The wrapping sum of bytes read as big-endian 32-bit words, the last word padded with zero bytes.
std::uint32_t sfnt_checksum(const QByteArray& bytes);

// The font file for font's tables in their order, with fresh directory checksums and, when there is a
// head table, a checksum adjustment that makes the whole file sum to the OpenType constant.
QByteArray write_sfnt_font(const Sfnt_font& font);

}
