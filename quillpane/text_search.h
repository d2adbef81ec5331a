#pragma once

#include <QByteArray>

#include <Scintilla.h>

#include <optional>

class ScintillaEditBase;

namespace quillpane {

struct Text_match {
    sptr_t start = 0;
    sptr_t end = 0;
};

int search_flags(bool match_case, bool whole_word);

// The next match after the selection (or the previous one before it), wrapping around the document.
std::optional<Text_match> find_text(const ScintillaEditBase& engine, const QByteArray& needle, int flags,
                                    bool forward);

// Replaces every match as one undo step; answers how many.
int replace_all(const ScintillaEditBase& engine, const QByteArray& needle, const QByteArray& replacement,
                int flags);

} // namespace quillpane
