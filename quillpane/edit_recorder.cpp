/*
 * Gathers text changes between begin and finish, takes them back on the engine, and condenses them
 * into replacements. Begin and finish must pair up, because a depth counter folds nested inputs
 * into the outermost one. While a revert runs, recording is off, so the undoing edits are not
 * collected as new changes.
 */
#include "quillpane/edit_recorder.h"

#include "quillpane/scintilla_engine.h"

namespace quillpane {

void Edit_recorder::begin()
{
    if (depth_++ == 0)
        changes_.clear();
}

void Edit_recorder::record(bool insertion, sptr_t position, const char* text, sptr_t length)
{
    if (!recording() || length <= 0)
        return;
    changes_.push_back(
        {insertion, position, text ? QByteArray(text, static_cast<qsizetype>(length)) : QByteArray()});
}

std::vector<Recorded_change> Edit_recorder::finish()
{
    // An unmatched call at depth 0 returns empty and leaves the counter alone.
    if (depth_ == 0 || --depth_ > 0)
        return {};
    return std::exchange(changes_, {});
}

void Edit_recorder::revert(const ScintillaEditBase& engine, const std::vector<Recorded_change>& changes)
{
    reverting_ = true;
    // Newest first, because each position is valid only for the text as it stood when that change
    // was made.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (change->insertion)
            engine.send(SCI_DELETERANGE, static_cast<uptr_t>(change->position), change->text.size());
        else
            engine.send(SCI_INSERTTEXT, static_cast<uptr_t>(change->position),
                        reinterpret_cast<sptr_t>(change->text.constData()));
    }
    reverting_ = false;
}

std::vector<Quillpane_edit_replacement> replacements_of(const std::vector<Recorded_change>& changes)
{
    std::vector<Quillpane_edit_replacement> result;
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& change = changes[i];
        if (change.insertion) {
            result.push_back({change.position, 0, change.text});
            continue;
        }
        Quillpane_edit_replacement replacement{change.position, change.text.size(), {}};
        // Deleting "ab" at 5 and then inserting "x" at 5 yields {5, 2, "x"}; the increment skips
        // the insertion just used.
        if (i + 1 < changes.size() && changes[i + 1].insertion && changes[i + 1].position == change.position)
            replacement.text = changes[++i].text;
        result.push_back(std::move(replacement));
    }
    return result;
}

} // namespace quillpane
