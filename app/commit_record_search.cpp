/*
 * Decides whether one commit record satisfies every term of a text filter. The constructor works
 * out once what each term can match; matches() then packs a record's ASCII fields into one lowered
 * buffer, sets the others aside as raw views and tries each term on the buffer, the folded fields
 * and the displayed date, in that order of cost. The working buffers are members that each call
 * refills, so one object can serve only one call at a time.
 */
#include "app/commit_record_search.h"

#include "app/displayed_commit_date.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sorvane::git_log {
namespace {

// Id, subject, body, author, e-mail and ISO date; the parents and the refs are not searched.
constexpr int k_searched_fields[] = {0, 5, 7, 2, 3, 4};

bool is_ascii_text(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Appends the ASCII field lowered, as Qt folds ASCII letters.
void append_lowered(QByteArrayView field, std::string& to)
{
    const qsizetype from = static_cast<qsizetype>(to.size());
    to.resize(static_cast<size_t>(from + field.size()));
    // Taken after the resize, which may move the buffer.
    char* out = to.data() + from;
    for (const char c : field)
        *out++ = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}

Commit_record_search::Commit_record_search(const QStringList& folded_terms)
{
    terms.reserve(static_cast<size_t>(folded_terms.size()));
    for (const QString& term : folded_terms) {
        holds_nul_term = holds_nul_term || term.contains(QChar(0));
        const bool ascii = is_ascii_text(term);
        terms.push_back(
            {term, ascii ? term.toLatin1() : QByteArray(), ascii, may_lie_in_displayed_date(term)});
    }
}

bool Commit_record_search::matches(const Commit_record_fields& fields,
                                   const std::function<QString()>& display_date)
{
    if (holds_nul_term)
        return false;
    lowered.clear();
    other_fields.clear();
    for (const int index : k_searched_fields) {
        const QByteArrayView field = fields[static_cast<size_t>(index)];
        if (!is_ascii(field)) {
            other_fields.push_back({field, QString(), false});
            continue;
        }
        append_lowered(ascii_trimmed(field), lowered);
        // The NUL keeps a term from matching across two fields: with subject "ab" and body "cd" in
        // the buffer, "bc" is not found.
        lowered.push_back('\0');
    }
    std::optional<QString> display_folded;
    for (const Term& term : terms) {
        if (term.is_ascii && memmem(lowered.data(), lowered.size(), term.latin1.constData(),
                                    static_cast<size_t>(term.latin1.size())))
            continue;
        if (in_folded_field(term.folded))
            continue;
        if (!term.may_lie_in_displayed_date)
            return false;
        // Made at most once a record, however many terms come this far.
        if (!display_folded)
            display_folded = display_date().toCaseFolded();
        if (!display_folded->contains(term.folded))
            return false;
    }
    return true;
}

bool Commit_record_search::in_folded_field(const QString& term)
{
    for (Folded_field& field : other_fields) {
        // Folded at the first term that needs it and kept for the record's later terms.
        if (!field.is_folded) {
            field.folded = decoded_field(field.raw).toCaseFolded();
            field.is_folded = true;
        }
        if (field.folded.contains(term))
            return true;
    }
    return false;
}

}
