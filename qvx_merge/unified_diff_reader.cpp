/*
 * Reads a single-file unified diff line by line and builds rows that pair old and new cells.
 * load_merge_model_from_unified_diff screens the text, splits it and feeds the lines in order to
 * one Unified_diff_reader, then calls finish and take_result. The reader is a state machine:
 * in_hunk chooses between body and header handling, while two Side_progress records count lines
 * and hold changed cells until a context line or the hunk's end pairs them. The first refusal
 * stops the reading, and the caller then gets the error without partial rows or paths.
 */
#include "qvx_merge/unified_diff_reader.h"

#include "qvx_merge/unified_diff_lines.h"

#include <QList>

#include <optional>

namespace qvx_merge {
namespace {

const QLatin1String no_newline_marker("\\ No newline at end of file");
const QLatin1String count_mismatch_message("Hunk body line count does not match the hunk header.");

using Refusal = std::optional<Unified_diff_load_error>;

Unified_diff_load_error refusal(Unified_diff_load_error_code code, int line, int column,
                                const QString& message = QString())
{
    return Unified_diff_load_error{code, line, column, message};
}

// Without a message the error carries its code and position, and unified_diff_load_error_message
// supplies the general sentence.
Unified_diff_load_error invalid_at(int line, const char* message = nullptr)
{
    return refusal(Unified_diff_load_error_code::invalid, line, 1,
                   message ? QString::fromLatin1(message) : QString());
}

QStringView without_trailing_carriage_return(QStringView line)
{
    return line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
}

bool is_recognised_line(QStringView line)
{
    return line.startsWith(QLatin1String("diff --git ")) || line.startsWith(QLatin1String("--- ")) ||
           line.startsWith(QLatin1String("+++ ")) || line == no_newline_marker ||
           parse_hunk_header(line).has_value() || is_allowed_metadata_line(line);
}

// The first recognisable line tells whether the diff itself was written with CRLF line ends.
bool uses_crlf_line_ends(const QList<QStringView>& lines)
{
    // Later carriage returns prove nothing, because an LF diff of a CRLF file has them on its body
    // lines. When no line is recognised, the diff counts as LF.
    for (QStringView line : lines) {
        if (line.isEmpty())
            continue;
        if (is_recognised_line(without_trailing_carriage_return(line)))
            return line.endsWith(QLatin1Char('\r'));
    }
    return false;
}

// Whether a range that starts at start and holds count lines is followed by one starting at next_start.
bool range_follows(std::int32_t start, std::int32_t count, std::int32_t next_start, std::int32_t next_count)
{
    // A nonempty range starts on its first line, while an empty one names the line before the gap,
    // so both are reduced to the last line passed. Range 1,3 ends at 1+3-1=3. A next range 4,2
    // gives 4-1=3 and passes, 3,2 gives 2 and fails, and the empty 3,0 gives 3 and passes. The
    // 64-bit sums cannot overflow.
    const auto occupied = [](std::int32_t c) { return c > 0 ? 1 : 0; };
    return std::int64_t(next_start) - occupied(next_count) >= std::int64_t(start) + count - occupied(count);
}

// Reading state of one side. A new hunk resets consumed, offset and touched, whereas final_newline
// survives, so that the last line read on that side decides the result.
struct Side_progress {
    // Counts diff lines, as the hunk header does, and not cells, since a lone carriage return can
    // split one line into several cells.
    std::int32_t consumed = 0;
    std::int32_t offset = 0;
    // True when the latest body line belongs to this side, which makes it a target of a following
    // no-newline marker; a context line sets it on both sides.
    bool touched = false;
    bool ended_with_carriage_return = false;
    bool final_newline = false;
    std::vector<Pending_cell> pending;
};

class Unified_diff_reader {
public:
    explicit Unified_diff_reader(qsizetype line_count) { result.model.rows.reserve(std::size_t(line_count)); }

    Refusal read_line(QStringView line, int line_number);
    Refusal finish();
    // Moves the result out, so it is called once, after finish has succeeded.
    Unified_diff_load_result take_result();
    bool inside_hunk() const { return in_hunk; }

private:
    Refusal read_hunk_header(const Diff_hunk_header& header, int line_number);
    Refusal read_outside_hunk(QStringView line, int line_number);
    Refusal read_payload(QStringView line, int line_number);
    Refusal read_one_side_line(QStringView payload, int line_number, Side_progress& side,
                               std::int32_t start_line);
    Refusal read_context_line(QStringView payload, int line_number);
    void read_no_newline_marker();
    void flush_change_block();
    bool hunk_complete() const;

    Unified_diff_load_result result;
    bool seen_diff_git = false;
    // 0 before a file header, 1 after the old-file line, 2 after the new-file line.
    int header_state = 0;
    bool seen_hunk = false;
    bool in_hunk = false;
    // The hunk being read, and later the previous one against which the next is checked.
    Diff_hunk_header header;
    std::int32_t hunk_ordinal = 0;
    std::int32_t next_block_id = 1;
    Side_progress old_side;
    Side_progress new_side;
};

bool Unified_diff_reader::hunk_complete() const
{
    // Exact equality, so a body with too many lines fails as well as one with too few.
    return old_side.consumed == header.old_count && new_side.consumed == header.new_count;
}

// Pairs the waiting cells by position, not by likeness. Three deleted and one added give three
// rows under one block_id: the first has both sides present, the other two only the left.
// Deletions and additions may interleave, since a flush comes only at a context line or the hunk's
// end.
void Unified_diff_reader::flush_change_block()
{
    const std::size_t deleted = old_side.pending.size();
    const std::size_t added = new_side.pending.size();
    if (deleted == 0 && added == 0)
        return;
    const std::int32_t block_id = next_block_id++;
    for (std::size_t i = 0; i < std::max(deleted, added); ++i) {
        MergeRow row;
        row.hunk = hunk_ordinal;
        row.block_id = block_id;
        row.left.changed = 1;
        row.right.changed = 1;
        if (i < deleted) {
            row.left.text = std::move(old_side.pending[i].text);
            row.left.line_number = old_side.pending[i].line_number;
            row.left.present = 1;
        }
        if (i < added) {
            row.right.text = std::move(new_side.pending[i].text);
            row.right.line_number = new_side.pending[i].line_number;
            row.right.present = 1;
        }
        result.model.rows.push_back(std::move(row));
    }
    old_side.pending.clear();
    new_side.pending.clear();
}

Refusal Unified_diff_reader::read_hunk_header(const Diff_hunk_header& next, int line_number)
{
    if (in_hunk) {
        // Must come before hunk_ordinal is raised, or the last block would be labelled with the
        // next hunk.
        flush_change_block();
        if (!hunk_complete())
            return refusal(Unified_diff_load_error_code::invalid, line_number, 0, count_mismatch_message);
    }
    if (seen_hunk && (!range_follows(header.old_start, header.old_count, next.old_start, next.old_count) ||
                      !range_follows(header.new_start, header.new_count, next.new_start, next.new_count)))
        return invalid_at(line_number);
    header = next;
    for (Side_progress* side : {&old_side, &new_side}) {
        side->consumed = 0;
        side->offset = 0;
        side->touched = false;
    }
    ++hunk_ordinal;
    seen_hunk = true;
    in_hunk = true;
    return std::nullopt;
}

Refusal Unified_diff_reader::read_outside_hunk(QStringView line, int line_number)
{
    if (line.startsWith(QLatin1String("--- "))) {
        if (header_state == 2 || (header_state == 0 && seen_hunk))
            return refusal(Unified_diff_load_error_code::multi_file, line_number, 1);
        if (header_state == 1)
            return invalid_at(line_number,
                              "Old-file header line without an intervening new-file header line.");
        result.old_path = file_header_path(line);
        header_state = 1;
        return std::nullopt;
    }
    if (line.startsWith(QLatin1String("+++ "))) {
        if (header_state != 1)
            return invalid_at(line_number, "New-file header line without a preceding old-file header line.");
        result.new_path = file_header_path(line);
        header_state = 2;
        return std::nullopt;
    }
    if (is_allowed_metadata_line(line))
        return std::nullopt;
    return invalid_at(line_number, "Unexpected line outside a hunk.");
}

void Unified_diff_reader::read_no_newline_marker()
{
    for (Side_progress* side : {&old_side, &new_side}) {
        // A side whose text ends with a carriage return keeps its final newline, because that
        // character already ends a line in the panes.
        if (side->touched && !side->ended_with_carriage_return)
            side->final_newline = false;
    }
}

Refusal Unified_diff_reader::read_one_side_line(QStringView payload, int line_number, Side_progress& side,
                                                std::int32_t start_line)
{
    std::optional<Parsed_payload> parsed = parse_hunk_payload(payload, start_line, side.offset);
    if (!parsed)
        return invalid_at(line_number);
    for (Pending_cell& cell : parsed->cells)
        side.pending.push_back(std::move(cell));
    ++side.consumed;
    side.final_newline = true;
    // Clearing the other side limits a following marker to this line: after '-a', the marker and
    // '+b', only the old side has lost its final newline.
    Side_progress& other = &side == &old_side ? new_side : old_side;
    side.touched = true;
    other.touched = false;
    side.ended_with_carriage_return = parsed->ended_with_carriage_return;
    return std::nullopt;
}

Refusal Unified_diff_reader::read_context_line(QStringView payload, int line_number)
{
    flush_change_block();
    const std::optional<Parsed_payload> old_cells =
        parse_hunk_payload(payload, header.old_start, old_side.offset);
    if (!old_cells)
        return invalid_at(line_number);
    const std::optional<Parsed_payload> new_cells =
        parse_hunk_payload(payload, header.new_start, new_side.offset);
    if (!new_cells)
        return invalid_at(line_number);
    const std::size_t rows = std::max(old_cells->cells.size(), new_cells->cells.size());
    for (std::size_t k = 0; k < rows; ++k) {
        MergeRow row;
        if (k < old_cells->cells.size())
            row.left = MergeCell{old_cells->cells[k].text, old_cells->cells[k].line_number, 1, 0};
        if (k < new_cells->cells.size())
            row.right = MergeCell{new_cells->cells[k].text, new_cells->cells[k].line_number, 1, 0};
        result.model.rows.push_back(std::move(row));
    }
    const std::pair<Side_progress*, const Parsed_payload*> sides[] = {{&old_side, &*old_cells},
                                                                      {&new_side, &*new_cells}};
    for (const auto& [side, parsed] : sides) {
        ++side->consumed;
        side->final_newline = true;
        side->touched = true;
        side->ended_with_carriage_return = parsed->ended_with_carriage_return;
    }
    return std::nullopt;
}

Refusal Unified_diff_reader::read_payload(QStringView line, int line_number)
{
    // In an LF diff a carriage return inside the hunk has been kept, so the marker is compared
    // without it.
    if (without_trailing_carriage_return(line) == no_newline_marker) {
        read_no_newline_marker();
        return std::nullopt;
    }
    // A bare empty line is taken as an empty context line without its leading space, so both sides
    // must still have lines to come.
    if (line.isEmpty()) {
        if (old_side.consumed < header.old_count && new_side.consumed < header.new_count)
            return read_context_line(QStringView(), line_number);
        return invalid_at(line_number, "Blank context line exceeds the hunk header counts.");
    }
    switch (line.front().unicode()) {
    case '-':
        return read_one_side_line(line.sliced(1), line_number, old_side, header.old_start);
    case '+':
        return read_one_side_line(line.sliced(1), line_number, new_side, header.new_start);
    case ' ':
        return read_context_line(line.sliced(1), line_number);
    default:
        return invalid_at(line_number, "Unsupported hunk body prefix.");
    }
}

Refusal Unified_diff_reader::read_line(QStringView line, int line_number)
{
    // The checks from here to the hunk header can run inside a hunk too: a nonblank body line
    // begins with '-', '+', a space or a backslash, so it cannot be taken for one of these.
    if (line == QLatin1String("GIT binary patch") ||
        (line.startsWith(QLatin1String("Binary files ")) && line.endsWith(QLatin1String(" differ"))))
        return refusal(Unified_diff_load_error_code::binary, line_number, 1);
    if (line.startsWith(QLatin1String("diff --git "))) {
        if (seen_diff_git || seen_hunk)
            return refusal(Unified_diff_load_error_code::multi_file, line_number, 1);
        seen_diff_git = true;
        return std::nullopt;
    }
    if (const std::optional<Diff_hunk_header> next = parse_hunk_header(line))
        return read_hunk_header(*next, line_number);
    if (line.startsWith(QLatin1String("@@ ")))
        return invalid_at(line_number, "Malformed unified diff hunk header.");
    if (in_hunk) {
        // A deleted line '-- x' appears as '--- x', so these prefixes mean a file header only once
        // the hunk has all its lines; until then they are payload.
        const bool file_header =
            line.startsWith(QLatin1String("--- ")) || line.startsWith(QLatin1String("+++ "));
        if (!(file_header && hunk_complete()))
            return read_payload(line, line_number);
        flush_change_block();
        in_hunk = false;
    }
    return read_outside_hunk(line, line_number);
}

Refusal Unified_diff_reader::finish()
{
    if (in_hunk) {
        flush_change_block();
        if (!hunk_complete())
            return refusal(Unified_diff_load_error_code::invalid, 0, 0, count_mismatch_message);
    }
    if (!seen_hunk)
        return refusal(Unified_diff_load_error_code::no_hunk, 0, 0);
    return std::nullopt;
}

Unified_diff_load_result Unified_diff_reader::take_result()
{
    // Each flag reflects the last line read on its side across all hunks; a side without lines
    // stays false.
    result.model.left_had_final_newline = old_side.final_newline;
    result.model.right_had_final_newline = new_side.final_newline;
    return std::move(result);
}

Unified_diff_load_result refused(const Unified_diff_load_error& error)
{
    Unified_diff_load_result result;
    result.error = error;
    return result;
}

}

Unified_diff_load_result load_merge_model_from_unified_diff(QStringView diff)
{
    if (diff.trimmed().isEmpty())
        return refused(refusal(Unified_diff_load_error_code::empty, 0, 0));
    if (diff.contains(QChar(0)))
        return refused(refusal(Unified_diff_load_error_code::binary, 0, 0));

    QList<QStringView> lines = diff.split(QLatin1Char('\n'));
    // Text that ends in a newline splits with an empty last piece, which is no diff line: two
    // terminated lines give three pieces. Only one such piece is dropped.
    if (lines.last().isEmpty())
        lines.removeLast();
    const bool crlf = uses_crlf_line_ends(lines);

    Unified_diff_reader reader(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // In an LF diff a carriage return inside a hunk belongs to the compared file's content.
        const bool keep_carriage_return = !crlf && reader.inside_hunk();
        const QStringView line = keep_carriage_return ? lines[i] : without_trailing_carriage_return(lines[i]);
        if (const Refusal error = reader.read_line(line, int(i + 1)))
            return refused(*error);
    }
    if (const Refusal error = reader.finish())
        return refused(*error);
    return reader.take_result();
}

}
