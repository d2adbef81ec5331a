/*
 * Turns NUL-separated porcelain v2 status output into a list of entries. The output is first cut
 * into items, then each item is parsed according to its first byte, and a rename takes the
 * following item as well. Parsing is all or nothing: entries collected so far are discarded as
 * soon as a record is malformed or the entry limit is passed.
 */
#include "git/porcelain_v2_parser.h"

#include "git/git_path_text.h"

#include <QByteArrayView>

namespace sorvane::vcs {

namespace {

// Cuts at the first count - 1 spaces and leaves the rest whole, so a path in the last field keeps
// its spaces: "a b c d" with a count of 3 gives "a", "b" and "c d". Too few spaces give an empty
// list, which callers detect by its size.
QList<QByteArrayView> split_fixed_fields(QByteArrayView record, qint64 count)
{
    QList<QByteArrayView> fields;
    fields.reserve(count);
    qsizetype start = 0;
    for (qint64 n = 0; n + 1 < count; ++n) {
        const qsizetype space = record.indexOf(' ', start);
        if (space < 0)
            return {};
        fields.append(record.sliced(start, space - start));
        start = space + 1;
    }
    fields.append(record.sliced(start));
    return fields;
}

Status_snapshot failed(const char* error, const char* code)
{
    Status_snapshot snapshot;
    snapshot.error = QString::fromLatin1(error);
    snapshot.error_code = QString::fromLatin1(code);
    return snapshot;
}

Status_snapshot malformed()
{
    return failed("Git returned malformed working-tree status output.", "git_status_malformed");
}

Status_snapshot too_many_entries()
{
    return failed("Git working-tree status exceeded the entry limit.", "git_status_too_many_entries");
}

QString latin1(QByteArrayView bytes)
{
    return QString::fromLatin1(bytes.data(), bytes.size());
}

// Fields 2 to 8 are shared by ordinary and renamed records.
void take_common_fields(const QList<QByteArrayView>& fields, Status_entry& entry)
{
    entry.index_state = QLatin1Char(fields[1][0]);
    entry.worktree_state = QLatin1Char(fields[1][1]);
    entry.submodule = latin1(fields[2]);
    entry.head_mode = latin1(fields[3]);
    entry.index_mode = latin1(fields[4]);
    entry.worktree_mode = latin1(fields[5]);
    entry.head_oid = latin1(fields[6]);
    entry.index_oid = latin1(fields[7]);
    const QChar x = entry.index_state;
    const QChar y = entry.worktree_state;
    // Besides a 'U' on either side, the pairs DD and AA mean a conflict; a single 'D' or 'A' does
    // not.
    entry.conflicted = x == QLatin1Char('U') || y == QLatin1Char('U') ||
                       (x == QLatin1Char('D') && y == QLatin1Char('D')) ||
                       (x == QLatin1Char('A') && y == QLatin1Char('A'));
}

}

Status_snapshot parse_status_porcelain_v2(const QByteArray& output, bool enforce_entry_limit)
{
    // The views in `items` point into this array's buffer, so it has to stay alive and unchanged
    // until parsing ends.
    const QByteArray copy = output;
    QList<QByteArrayView> items;
    {
        qsizetype start = 0;
        // The position may equal the size, so a final NUL adds one empty item: "x\0" gives "x" and
        // "". The loop below skips such items.
        while (start <= copy.size()) {
            qsizetype end = copy.indexOf('\0', start);
            if (end < 0)
                end = copy.size();
            items.append(QByteArrayView(copy.constData() + start, end - start));
            start = end + 1;
        }
    }

    QList<Status_entry> entries;
    for (qsizetype index = 0; index < items.size(); ++index) {
        const QByteArrayView item = items[index];
        if (item.isEmpty())
            continue;
        Status_entry entry;
        bool renamed = false;
        switch (item[0]) {
        case '1': {
            const QList<QByteArrayView> fields = split_fixed_fields(item, 9);
            if (fields.size() != 9 || fields[1].size() != 2)
                return malformed();
            take_common_fields(fields, entry);
            entry.path = git_path_text(fields[8]);
            break;
        }
        case '2': {
            const QList<QByteArrayView> fields = split_fixed_fields(item, 10);
            // The original path of a rename is a separate item, so one must follow. If that item
            // is only the empty one after the final NUL, the check for empty paths below refuses
            // the record.
            if (fields.size() != 10 || fields[1].size() != 2 || index + 1 >= items.size())
                return malformed();
            take_common_fields(fields, entry);
            entry.path = git_path_text(fields[9]);
            // Advancing the index here consumes the original path, which would otherwise be parsed
            // as a record of its own.
            entry.original_path = git_path_text(items[++index]);
            renamed = true;
            break;
        }
        case 'u': {
            const QList<QByteArrayView> fields = split_fixed_fields(item, 11);
            if (fields.size() != 11 || fields[1].size() != 2)
                return malformed();
            // An unmerged record carries the modes and object names of three stages. The first two
            // fill the head and index members, while the third, in fields 5 and 9, is not kept.
            entry.index_state = QLatin1Char(fields[1][0]);
            entry.worktree_state = QLatin1Char(fields[1][1]);
            entry.submodule = latin1(fields[2]);
            entry.head_mode = latin1(fields[3]);
            entry.index_mode = latin1(fields[4]);
            entry.worktree_mode = latin1(fields[6]);
            entry.head_oid = latin1(fields[7]);
            entry.index_oid = latin1(fields[8]);
            entry.path = git_path_text(fields[10]);
            entry.conflicted = true;
            break;
        }
        case '?':
        case '!':
            // The shortest valid record is the mark, a space and one byte of path.
            if (item.size() < 3 || item[1] != ' ')
                return malformed();
            entry.path = git_path_text(item.sliced(2));
            entry.untracked = item[0] == '?';
            entry.ignored = item[0] == '!';
            break;
        // Header records, which begin with '#', end up here too, so the status has to be requested
        // without them.
        default:
            return malformed();
        }
        // Once the list is full, a record with an empty path is reported as exceeding the limit,
        // not as malformed.
        if (entry.path.isEmpty() || (renamed && entry.original_path.isEmpty()))
            return enforce_entry_limit && entries.size() >= status_entry_limit ? too_many_entries()
                                                                               : malformed();
        // Checked before appending, so exactly `status_entry_limit` entries are accepted and the
        // next one refuses the whole output.
        if (enforce_entry_limit && entries.size() >= status_entry_limit)
            return too_many_entries();
        entries.append(std::move(entry));
    }

    Status_snapshot snapshot;
    snapshot.ok = true;
    snapshot.entries = std::move(entries);
    return snapshot;
}

}
