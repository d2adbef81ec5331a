#pragma once

#include "text/workspace_record.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>

// The recovery workspace on disk: a manifest "workspace.json" naming one content-addressed record per
// document. Free functions without state; the caller owns the directory through its lock.
namespace qvx::text::workspace {

struct Load_result {
    bool ok = false;
    QString error;
    QJsonObject manifest;
    QHash<QString, Record> records;
    QHash<QString, QString> record_names;
};

struct Commit_result {
    bool ok = false;
    QString error;
    QHash<QString, QString> record_names;
    QList<QString> unreadable_document_ids;
    qint64 record_count = 0;
    qint64 written_bytes = 0;
};

Load_result read_workspace(const QString& directory);

// records holds a new record for each changed document; unchanged ones keep their expected record.
// still_current (may be empty) is asked right before the manifest's commit.
Commit_result write_workspace(const QString& directory, const QJsonObject& manifest,
                              const QHash<QString, Record>& records,
                              const QHash<QString, QString>& expected_record_names,
                              const std::function<bool()>& still_current);

}
