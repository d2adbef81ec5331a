/*
 * Reads numstat output in a single pass over a view of the bytes, copying only the paths it keeps.
 * A normal record is one NUL-ended field; a rename has an empty path there and is followed by two
 * more fields, the old and the new path. Any failure returns a fresh result, so callers never get
 * part of a list.
 */
#include "git/git_numstat.h"

#include <limits>
#include <optional>

namespace sorvane {
namespace {

Git_numstat_result numstat_failure(const char* error, const QString& error_prefix, const char* suffix)
{
    Git_numstat_result result;
    result.error = QString::fromLatin1(error);
    result.error_code = error_prefix + QLatin1String(suffix);
    return result;
}

// Accepts digits only, so an empty field, a sign or a space gives nothing.
std::optional<std::uint64_t> parse_count(QByteArrayView field)
{
    if (field.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    for (char c : field) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With 1844674407370955161 so far, a 5 gives
        // exactly the maximum, while a 6 lowers the bound to 1844674407370955160 and is refused.
        if (value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

}

Git_numstat_result parse_git_numstat_z(const QByteArray& output, const QString& error_prefix, int entry_limit)
{
    const char* const truncated = "Git returned truncated numstat output.";
    if (entry_limit < 0)
        return numstat_failure(truncated, error_prefix, "_malformed");
    Git_numstat_result result;
    if (output.isEmpty()) {
        result.ok = true;
        return result;
    }
    // The closing NUL ensures that each search below finds an end as long as position is inside
    // the output.
    if (output.back() != '\0')
        return numstat_failure(truncated, error_prefix, "_malformed");

    const QByteArrayView all(output);
    qsizetype position = 0;
    while (position < all.size()) {
        const qsizetype record_end = all.indexOf('\0', position);
        const QByteArrayView record = all.sliced(position, record_end - position);
        position = record_end + 1;
        if (record.isEmpty())
            continue;
        if (result.entries.size() >= entry_limit)
            return numstat_failure("Git numstat output exceeded the entry limit.", error_prefix,
                                   "_too_many_entries");
        // In "3\t1\ta.c" the tabs are at 1 and 3 and the path starts at 4. Later tabs belong to
        // the path.
        const qsizetype first_tab = record.indexOf('\t');
        const qsizetype second_tab = first_tab < 0 ? -1 : record.indexOf('\t', first_tab + 1);
        if (second_tab < 0)
            return numstat_failure("Git returned malformed numstat output.", error_prefix, "_malformed");

        Git_numstat_entry entry;
        const QByteArrayView added = record.first(first_tab);
        const QByteArrayView removed = record.sliced(first_tab + 1, second_tab - first_tab - 1);
        // Git prints two dashes for a binary file. A single dash beside a number fails in
        // parse_count.
        if (added == "-" && removed == "-") {
            entry.binary = true;
        } else {
            const std::optional<std::uint64_t> added_count = parse_count(added);
            const std::optional<std::uint64_t> removed_count = parse_count(removed);
            if (!added_count || !removed_count)
                return numstat_failure("Git returned invalid numstat counts.", error_prefix, "_malformed");
            entry.added = *added_count;
            entry.removed = *removed_count;
        }

        const QByteArrayView path = record.sliced(second_tab + 1);
        if (!path.isEmpty()) {
            entry.path = path.toByteArray();
        } else {
            // For a rename, "3\t1\t" is followed by "old" and "new" as fields of their own.
            // Position must move past both, or the next round would read a path as a record.
            if (position >= all.size())
                return numstat_failure("Git returned a truncated rename numstat record.", error_prefix,
                                       "_malformed");
            const qsizetype old_end = all.indexOf('\0', position);
            const QByteArrayView old_path = all.sliced(position, old_end - position);
            position = old_end + 1;
            const char* const invalid_rename = "Git returned an invalid rename numstat record.";
            if (position >= all.size())
                return numstat_failure(invalid_rename, error_prefix, "_malformed");
            const qsizetype new_end = all.indexOf('\0', position);
            const QByteArrayView new_path = all.sliced(position, new_end - position);
            position = new_end + 1;
            if (old_path.isEmpty() || new_path.isEmpty())
                return numstat_failure(invalid_rename, error_prefix, "_malformed");
            entry.old_path = old_path.toByteArray();
            entry.path = new_path.toByteArray();
        }
        result.entries.append(std::move(entry));
    }
    result.ok = true;
    return result;
}

}
