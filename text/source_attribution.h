#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>

namespace qvx::text {

// One state of a document for a producer of attribution; bytes are filled only for a capture.
struct Source_snapshot {
    QString document_id;
    QString file_path;
    QByteArray bytes;
    std::uint64_t generation = 0;
    std::uint64_t content_revision = 0;
    std::uint64_t binding_revision = 0;
    int line_count = 0;
    bool has_bom = false;
};

struct Attribution_entry {
    QString identity;
    QString primary;
    QString secondary;
};

// Per-line entries, or a status line that replaces them.
struct Source_attribution {
    QList<Attribution_entry> entries;
    QList<int> line_entries;
    std::uint64_t request_id = 0;
    QString status;
};

// Every white-space character becomes a plain space.
QString single_line_label(const QString& text);
// The UTF-8 margin label: the primary text, then two spaces and the secondary text cut short with "…".
QByteArray attribution_label(const Attribution_entry& entry);

}
