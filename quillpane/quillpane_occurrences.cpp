/*
 * Marks the matches of the selected text with a Scintilla indicator and publishes the lines they
 * are on. The marks belong to the document, so one search through any view serves all views
 * sharing it, but the indicator's look is set per view and configure_view must run for each. A
 * text change drops the whole result until highlight_selected_word is called again.
 */
#include "quillpane/quillpane_occurrences.h"

#include "quillpane/quillpane_item.h"

#include <QByteArrayList>

namespace {

// Bytes from 0x80 up belong to multi-byte characters and count as word bytes. The cast matters
// because std::isalnum is undefined for negative values.
bool is_word_byte(char c)
{
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x80 || std::isalnum(u) || c == '_';
}

} // namespace

Quillpane_occurrences::Quillpane_occurrences(Quillpane_item& document_owner, QObject* parent)
    : QObject(parent), owner_(&document_owner)
{
    // Highlights of an earlier text would point at the wrong places.
    connect(&document_owner, &Quillpane_item::textChanged, this, [this] {
        if (active_)
            clear();
    });
}

void Quillpane_occurrences::configure_view(Quillpane_item& item, const QColor& colour)
{
    // Scintilla keeps red in the lowest byte: red 255, green 128, blue 0 becomes 0x0080FF.
    const sptr_t bgr = colour.red() | (colour.green() << 8) | (colour.blue() << 16);
    item.send(SCI_INDICSETSTYLE, indicator, INDIC_ROUNDBOX);
    item.send(SCI_INDICSETFORE, indicator, bgr);
    item.send(SCI_INDICSETALPHA, indicator, 70);
    item.send(SCI_INDICSETOUTLINEALPHA, indicator, 150);
    item.send(SCI_INDICSETUNDER, indicator, 1);
}

void Quillpane_occurrences::highlight_selected_word(Quillpane_item& item)
{
    const sptr_t start = item.send(SCI_GETSELECTIONSTART);
    const sptr_t end = item.send(SCI_GETSELECTIONEND);
    // An empty selection, one above 256 bytes or one crossing a line end is not searched for, and
    // earlier highlights are removed.
    if (end <= start || end - start > 256 ||
        item.send(SCI_LINEFROMPOSITION, start) != item.send(SCI_LINEFROMPOSITION, end)) {
        clear();
        return;
    }
    // The extra byte takes the terminating zero the engine writes: a 5-byte word needs 6 bytes and
    // is then cut back to 5.
    QByteArray word(end - start + 1, '\0');
    item.send(SCI_GETSELTEXT, 0, reinterpret_cast<sptr_t>(word.data()));
    word.truncate(end - start);
    if (word.trimmed().isEmpty()) {
        clear();
        return;
    }
    // Whole-word matching applies only when every byte is a word byte; a selection such as "a+b"
    // is searched as plain text.
    const bool whole_word = std::all_of(word.begin(), word.end(), is_word_byte);
    const sptr_t length = item.send(SCI_GETLENGTH);
    // The search moves the view's target range, so it is saved here and put back after the loop
    // for other users of the target.
    const sptr_t target_start = item.send(SCI_GETTARGETSTART);
    const sptr_t target_end = item.send(SCI_GETTARGETEND);
    item.send(SCI_SETINDICATORCURRENT, indicator);
    item.send(SCI_INDICATORCLEARRANGE, 0, length);
    item.send(SCI_SETSEARCHFLAGS, SCFIND_MATCHCASE | (whole_word ? SCFIND_WHOLEWORD : 0));
    QByteArrayList rows;
    sptr_t last_line = -1;
    sptr_t from = 0;
    // Each round searches from the end of the previous match, so matches do not overlap: "+-+" is
    // found once in "+-+-+". After match_limit matches the rest stays unmarked.
    for (int count = 0; count < match_limit; ++count) {
        item.send(SCI_SETTARGETRANGE, static_cast<uptr_t>(from), length);
        if (item.send(SCI_SEARCHINTARGET, static_cast<uptr_t>(word.size()),
                      reinterpret_cast<sptr_t>(word.constData())) < 0)
            break;
        const sptr_t found = item.send(SCI_GETTARGETSTART);
        from = item.send(SCI_GETTARGETEND);
        item.send(SCI_INDICATORFILLRANGE, static_cast<uptr_t>(found), from - found);
        const sptr_t line = item.send(SCI_LINEFROMPOSITION, static_cast<uptr_t>(found));
        if (line != last_line)
            rows.append(QByteArray::number(line + 1));
        last_line = line;
    }
    item.send(SCI_SETTARGETRANGE, static_cast<uptr_t>(target_start), target_end);
    word_ = word;
    active_ = true;
    set_rows(rows.join(','));
}

bool Quillpane_occurrences::active() const
{
    return active_;
}

void Quillpane_occurrences::clear()
{
    // If the owning item is gone only the stored state is reset, since there is nothing left to
    // send to.
    if (owner_ && active_) {
        owner_->send(SCI_SETINDICATORCURRENT, indicator);
        owner_->send(SCI_INDICATORCLEARRANGE, 0, owner_->send(SCI_GETLENGTH));
    }
    active_ = false;
    word_.clear();
    set_rows(QByteArray());
}

QByteArray Quillpane_occurrences::occurrence_rows() const
{
    return rows_;
}

void Quillpane_occurrences::set_rows(QByteArray rows)
{
    if (rows == rows_)
        return;
    rows_ = std::move(rows);
    Q_EMIT occurrence_rows_changed();
}
