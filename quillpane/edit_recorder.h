#pragma once

#include "quillpane/quillpane_edit_transaction.h"

#include <Scintilla.h>

#include <vector>

class ScintillaEditBase;

namespace quillpane {

struct Recorded_change {
    bool insertion = false;
    sptr_t position = 0;
    QByteArray text;
};

// Collects the engine's own changes during one user input, so that an edit handler can see
// them as a transaction and the item can take them back.
class Edit_recorder {
public:
    void begin();
    bool recording() const { return depth_ > 0 && !reverting_; }
    void record(bool insertion, sptr_t position, const char* text, sptr_t length);
    // The changes of the outermost input, once it ends; empty inside nested inputs.
    std::vector<Recorded_change> finish();
    void revert(const ScintillaEditBase& engine, const std::vector<Recorded_change>& changes);

private:
    int depth_ = 0;
    bool reverting_ = false;
    std::vector<Recorded_change> changes_;
};

// A deletion directly followed by an insertion at the same place is one replacement.
std::vector<Quillpane_edit_replacement> replacements_of(const std::vector<Recorded_change>& changes);

} // namespace quillpane
