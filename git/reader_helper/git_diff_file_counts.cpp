/*
 * Reads a git-format diff line by line and builds one record per file. A "diff --git" line opens a
 * record with status M, and the header lines below it adjust paths, status and the binary mark.
 * The first "@@" switches the record to counting, which lasts until the next "diff --git" line.
 */
#include "git/reader_helper/git_diff_file_counts.h"

namespace sorvane::reader_helper {

namespace {

// "diff --git a/x b/y": paths with spaces are ambiguous here, so the later headers override them.
void take_header_paths(const QByteArray& line, Diff_file_counts& file)
{
    // Drops the 11 characters of "diff --git ". From "a/x b/y" split is 3, so old_path becomes "x"
    // and path "y".
    const QByteArray rest = line.mid(11);
    const qsizetype split = rest.indexOf(" b/");
    if (rest.startsWith("a/") && split > 0) {
        file.old_path = QString::fromUtf8(rest.mid(2, split - 2));
        file.path = QString::fromUtf8(rest.mid(split + 3));
    }
}

}

QList<Diff_file_counts> git_diff_file_counts(const QByteArray& diff)
{
    QList<Diff_file_counts> files;
    bool in_hunk = false;
    for (const QByteArray& line : diff.split('\n')) {
        if (line.startsWith("diff --git ")) {
            files.append(Diff_file_counts{});
            files.last().status = QStringLiteral("M");
            take_header_paths(line, files.last());
            in_hunk = false;
            continue;
        }
        if (files.isEmpty())
            continue;
        Diff_file_counts& file = files.last();
        // Header matching is off inside a hunk: a removed line "-- x" appears as "--- x" and has
        // to count as a removal.
        if (in_hunk) {
            if (line.startsWith('+'))
                ++file.lines_added;
            else if (line.startsWith('-'))
                ++file.lines_removed;
            continue;
        }
        if (line.startsWith("@@"))
            in_hunk = true;
        else if (line.startsWith("new file mode"))
            file.status = QStringLiteral("A");
        else if (line.startsWith("deleted file mode"))
            file.status = QStringLiteral("D");
        else if (line.startsWith("rename from "))
            file.old_path = QString::fromUtf8(line.mid(12)), file.status = QStringLiteral("R");
        else if (line.startsWith("rename to "))
            file.path = QString::fromUtf8(line.mid(10));
        else if (line.startsWith("Binary files ") || line.startsWith("GIT binary patch"))
            file.binary = true;
    }
    // The header line fills old_path for plain edits too, so it is kept only where the status is
    // R.
    for (Diff_file_counts& file : files)
        if (!file.status.startsWith(QLatin1Char('R')))
            file.old_path.clear();
    return files;
}

}
