#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace sorvane::reader_helper {

struct Diff_file_counts {
    QString path;
    QString old_path;
    QString status;
    int lines_added = 0;
    int lines_removed = 0;
    bool binary = false;
};

// Changed files of a diff in git's format, with their kind and line counts.
QList<Diff_file_counts> git_diff_file_counts(const QByteArray& diff);

}
