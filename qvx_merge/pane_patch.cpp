/*
 * Handles the pane texts as UTF-8 bytes: finds the single replacement that turns one text into
 * another, maps a model position to a byte offset in the right side's row-by-row text, and checks
 * bytes for valid UTF-8.
 */
#include "qvx_merge/edit_records.h"

#include <QStringDecoder>

#include <algorithm>

namespace qvx_merge {

PanePatch pane_patch(const QByteArray& old_text, const QByteArray& new_text)
{
    const qsizetype old_size = old_text.size();
    const qsizetype new_size = new_text.size();
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(old_size, new_size);
    while (prefix < shorter && old_text[prefix] == new_text[prefix])
        ++prefix;
    // Backs up to a character start. Replacing é (C3 A9) with è (C3 A8) shares the byte C3, but
    // the patch must cover both bytes.
    if (prefix >= 1)
        while (prefix > 0 && prefix < old_size && is_utf8_continuation(old_text[prefix]))
            --prefix;
    qsizetype suffix = 0;
    // Keeps the suffix from overlapping the prefix: "aa" to "aaa" has prefix 2 and suffix 0, and
    // inserts one "a" at 2.
    const qsizetype suffix_limit = std::min(old_size - prefix, new_size - prefix);
    while (suffix < suffix_limit && old_text[old_size - 1 - suffix] == new_text[new_size - 1 - suffix])
        ++suffix;
    if (suffix >= 1)
        while (suffix > 0 && is_utf8_continuation(old_text[old_size - suffix]))
            --suffix;
    return PanePatch{std::int32_t(prefix), std::int32_t(old_size - prefix - suffix),
                     new_text.sliced(prefix, new_size - suffix - prefix)};
}

std::int32_t display_position_from_model_position(const MergeModel& model,
                                                  const std::vector<std::uint64_t>& row_ids,
                                                  const ModelPosition& position)
{
    if (model.rows.empty())
        return 0;
    const auto found = std::find(row_ids.begin(), row_ids.end(), position.row_id);
    const int last = int(model.rows.size()) - 1;
    // The row id wins over the stored row number, which is the fallback when the id is gone.
    const int row = found != row_ids.end() ? int(found - row_ids.begin()) : std::clamp(position.row, 0, last);
    std::int32_t offset = 0;
    for (int r = 0; r < row; ++r) {
        const MergeCell& cell = model.rows[std::size_t(r)].right;
        // An absent row still takes one byte for its break: after "ab" and an absent row, the
        // third row starts at 4.
        offset += cell.present == 1 ? std::int32_t(cell.text.toUtf8().size()) + 1 : 1;
    }
    const MergeCell& cell = model.rows[std::size_t(row)].right;
    const int length = cell.present == 1 ? int(cell.text.toUtf8().size()) : 0;
    return offset + std::clamp(position.column, 0, length);
}

bool is_valid_utf8(const QByteArray& bytes)
{
    // Stateless makes a sequence cut off at the end an error. Storing the result in a QString is
    // what runs the decoding, so it must precede hasError.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(bytes);
    return !decoder.hasError();
}

}
