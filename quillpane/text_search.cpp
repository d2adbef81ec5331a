/*
 * Finds and replaces text by setting Scintilla's target range and searching inside it. Both public
 * operations set the search flags first and then call search_range() for each attempt, which
 * leaves the target on the match it found. The caller's own target is put back when the operation
 * returns.
 */
#include "quillpane/text_search.h"

#include "quillpane/scintilla_engine.h"

namespace quillpane {
namespace {

// Callers may have a target of their own set; searching must not disturb it.
class Target_keeper {
public:
    explicit Target_keeper(const ScintillaEditBase& engine)
        : engine_(engine), start_(engine.send(SCI_GETTARGETSTART)), end_(engine.send(SCI_GETTARGETEND))
    {
    }
    ~Target_keeper() { engine_.send(SCI_SETTARGETRANGE, static_cast<uptr_t>(start_), end_); }

private:
    const ScintillaEditBase& engine_;
    sptr_t start_;
    sptr_t end_;
};

// A from greater than to makes Scintilla search backwards, which is how find_text() looks for the
// previous match.
std::optional<Text_match> search_range(const ScintillaEditBase& engine, const QByteArray& needle, sptr_t from,
                                       sptr_t to)
{
    engine.send(SCI_SETTARGETRANGE, static_cast<uptr_t>(from), to);
    const sptr_t found = engine.send(SCI_SEARCHINTARGET, static_cast<uptr_t>(needle.size()),
                                     reinterpret_cast<sptr_t>(needle.constData()));
    if (found < 0)
        return std::nullopt;
    // The ends come from the target because a match can differ in byte length from the needle, for
    // instance when case is ignored in UTF-8 text.
    return Text_match{engine.send(SCI_GETTARGETSTART), engine.send(SCI_GETTARGETEND)};
}

} // namespace

int search_flags(bool match_case, bool whole_word)
{
    return (match_case ? SCFIND_MATCHCASE : 0) | (whole_word ? SCFIND_WHOLEWORD : 0);
}

std::optional<Text_match> find_text(const ScintillaEditBase& engine, const QByteArray& needle, int flags,
                                    bool forward)
{
    if (needle.isEmpty())
        return std::nullopt;
    Target_keeper keeper(engine);
    engine.send(SCI_SETSEARCHFLAGS, static_cast<uptr_t>(flags));
    const sptr_t length = engine.send(SCI_GETLENGTH);
    const sptr_t start = engine.send(SCI_GETSELECTIONSTART);
    const sptr_t end = engine.send(SCI_GETSELECTIONEND);
    if (forward) {
        if (auto match = search_range(engine, needle, end, length))
            return match;
        // The wrapped pass covers the whole document, so a sole match that is already selected is
        // found again. With 10 to 13 selected in 50 bytes, the passes are 13 to 50, then 0 to 50.
        return search_range(engine, needle, 0, length);
    }
    if (auto match = search_range(engine, needle, start, 0))
        return match;
    return search_range(engine, needle, length, 0);
}

int replace_all(const ScintillaEditBase& engine, const QByteArray& needle, const QByteArray& replacement,
                int flags)
{
    if (needle.isEmpty())
        return 0;
    Target_keeper keeper(engine);
    engine.send(SCI_SETSEARCHFLAGS, static_cast<uptr_t>(flags));
    int count = 0;
    sptr_t from = 0;
    engine.send(SCI_BEGINUNDOACTION);
    // The length is read anew each round because replacements change it.
    while (auto match = search_range(engine, needle, from, engine.send(SCI_GETLENGTH))) {
        engine.send(SCI_REPLACETARGET, static_cast<uptr_t>(replacement.size()),
                    reinterpret_cast<sptr_t>(replacement.constData()));
        // Continuing behind the inserted text keeps it from being matched again: replacing "a" by
        // "aa" in "aba" gives "aaba", then "aabaa", and ends with a count of 2.
        from = engine.send(SCI_GETTARGETEND);
        ++count;
    }
    engine.send(SCI_ENDUNDOACTION);
    return count;
}

} // namespace quillpane
