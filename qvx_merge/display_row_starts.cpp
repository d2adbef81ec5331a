/*
 * Lists the byte offset where each display row starts, taking CR LF as one break: "a\r\nb\n" gives
 * 0, 3 and 5.
 */
#include "qvx_merge/diff_rows.h"

namespace qvx_merge {

std::vector<std::int32_t> display_row_starts(const QByteArray& text)
{
    std::vector<std::int32_t> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n') {
            starts.push_back(std::int32_t(i + 1));
        } else if (text[i] == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            starts.push_back(std::int32_t(i + 1));
        }
    }
    return starts;
}

}
