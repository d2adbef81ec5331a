#pragma once

#include "app/commit_record_search.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace sorvane::git_log {

// Turns the streamed output of the commit-list "git log" (eight NUL-closed fields per commit) into row
// maps, across chunk borders, keeping at most 500 rows unless unlimited. A malformed or oversized record
// stops the run: consume answers false and failure() holds the error map.
class Commit_history_reader {
public:
    static constexpr qsizetype k_byte_limit = 25165824;
    static constexpr int k_row_limit = 500;

    // Terms are already trimmed, case-folded and free of white space; an empty focus keeps every match.
    Commit_history_reader(QStringList terms, QString focus_oid, bool unlimited);

    bool consume(const QByteArray& chunk);
    // After git exited: whether the output ended on a record border.
    bool stream_complete() const;

    const QVariantList& rows() const { return kept_rows; }
    int searched() const { return searched_records; }
    bool truncated() const { return was_truncated; }
    const QVariantMap& failure() const { return failure_map; }

private:
    bool read_record(QByteArrayView record);
    bool is_focus(QByteArrayView id_field) const;
    bool fail(const QString& message, const QString& code);

    Commit_record_search search;
    QString focus_oid;
    QByteArray focus_bytes;
    // The start of a record whose end has not come yet.
    QByteArray pending;
    QVariantList kept_rows;
    QVariantMap failure_map;
    qint64 kept_bytes = 0;
    int field_count = 0;
    int searched_records = 0;
    bool was_truncated = false;
    bool unlimited = false;
};

}
