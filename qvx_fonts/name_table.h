#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace qvx_fonts {

struct Name_record {
    unsigned short platform_id = 0;
    unsigned short encoding_id = 0;
    unsigned short language_id = 0;
    unsigned short name_id = 0;
    QByteArray value;
};

// The records of a format-0 name table, each with its own copy of its string; false with the reason in
// *error when the table is malformed.
bool read_name_records(const QByteArray& table, QList<Name_record>* records, QString* error);

// A format-0 name table holding records in their order, every string stored on its own.
QByteArray build_name_table(const QList<Name_record>& records);

// The text of a record's string: UTF-16 big-endian on the Unicode and Windows platforms, ASCII on the
// Macintosh platform; false for anything else.
bool decode_name(const Name_record& record, QString* text);

// The bytes of text for a record on platform; false when the platform cannot hold it.
bool encode_name(unsigned short platform, const QString& text, QByteArray* bytes);

}
