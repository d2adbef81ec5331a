#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// The line-level pieces of the unified-diff reader: hunk headers, hunk payloads, file headers and the
// metadata lines git writes between them.
namespace qvx_merge {

struct Diff_hunk_header {
    std::int32_t old_start = 0;
    std::int32_t old_count = 0;
    std::int32_t new_start = 0;
    std::int32_t new_count = 0;
};

struct Pending_cell {
    QString text;
    std::int32_t line_number = -1;
};

struct Parsed_payload {
    std::vector<Pending_cell> cells;
    bool ended_with_carriage_return = false;
};

std::optional<Diff_hunk_header> parse_hunk_header(QStringView line);

bool parse_hunk_range(QStringView range, std::int32_t& start, std::int32_t& count);

// One diff line's text after its marker, as the cells of one side numbered from start_line + offset.
// A lone carriage return starts a new cell, as it starts a new line in the panes.
std::optional<Parsed_payload> parse_hunk_payload(QStringView payload, std::int32_t start_line,
                                                 std::int32_t& offset);

QString file_header_path(QStringView line);

bool is_allowed_metadata_line(QStringView line);

}
