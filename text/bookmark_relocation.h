#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <functional>
#include <utility>

namespace qvx::text {

// Pairs (old line, new line), 0-based within the two middles, of lines judged equal; ascending in both.
using Bookmark_line_alignment =
    std::function<QList<std::pair<int, int>>(const QList<QString>&, const QList<QString>&, qint64)>;
// Copies `length` bytes of the old content starting at `offset` into the destination.
using Old_content_reader = std::function<void(qint64 offset, char* destination, qint64 length)>;

// The lines that ascending 1-based bookmark lines move to when the old content is replaced by the new one.
// Line contents are compared without their terminators (LF, CR LF, lone CR); the old content is read in
// 4096-byte windows, so an editor document can be read in place.
QList<int> relocate_text_document_bookmarks(qint64 old_size, const Old_content_reader& read_old,
                                            QByteArrayView new_content, const QList<int>& bookmark_lines,
                                            const Bookmark_line_alignment& line_alignment);

}
