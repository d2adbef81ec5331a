#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace qvx::text::workspace {

// One stored document: the session's description, its current text and the bytes it was loaded from.
struct Record {
    QJsonObject metadata;
    QByteArray current_bytes;
    QByteArray loaded_bytes;
};

// 64 lower-case hexadecimal digits followed by ".qvxtext".
bool record_name_valid(const QString& name);

// Checks a record file and, with a record to fill, reads it. replaceable (when given) tells whether the file
// may be overwritten: it is absent, or its content is damaged while the device reads without error.
bool read_record(const QString& directory, const QString& name, Record* record, QString& error,
                 bool* replaceable);

struct Record_write {
    QString name;
    qint64 written_bytes = 0;
};

// Stores a record under its content-derived name unless an identical file is already there.
bool write_record(const QString& directory, const Record& record, Record_write& written, QString& error);

}
