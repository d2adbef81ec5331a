#pragma once

#include <QByteArrayView>
#include <QString>

#include <array>

namespace sorvane::git_log {

// A commit record's fields as git printed them, each up to its NUL and not yet trimmed: id, parents,
// author, e-mail, ISO date, subject, refs, body.
using Commit_record_fields = std::array<QByteArrayView, 8>;

// The fields of a record that holds eight NUL-closed fields.
Commit_record_fields split_commit_record(QByteArrayView record);

bool is_ascii(QByteArrayView bytes);
// Without ASCII white space at either end; for ASCII bytes this is what QString::trimmed leaves.
QByteArrayView ascii_trimmed(QByteArrayView bytes);
// The field as a row shows it: decoded from UTF-8 and trimmed of any white space.
QString decoded_field(QByteArrayView field);

}
