#pragma once

#include "app/commit_record_fields.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>
#include <vector>

namespace sorvane::git_log {

// A text filter's terms over commit records. A term must lie within one shown field (id, subject, body,
// author, e-mail, ISO date or the displayed date) as Qt's case folding of the trimmed field holds it.
// Most records hold no term: an ASCII field is searched on its bytes, lowered, and only a field with
// other bytes is decoded and folded, since folding can turn those into ASCII letters (the Kelvin sign into
// 'k') and trimming drops Unicode white space as well.
class Commit_record_search {
public:
    // Terms are already case-folded, as the list's filter text is.
    explicit Commit_record_search(const QStringList& terms);

    bool is_empty() const { return terms.empty(); }
    // display_date gives the record's displayed date; it is asked for only when a term is in no other field
    // and could lie in such a date.
    bool matches(const Commit_record_fields& fields, const std::function<QString()>& display_date);

private:
    struct Term {
        QString folded;
        QByteArray latin1;
        // Only an ASCII term can lie in an ASCII field once folded.
        bool is_ascii = false;
        bool may_lie_in_displayed_date = false;
    };
    struct Folded_field {
        QByteArrayView raw;
        QString folded;
        bool is_folded = false;
    };

    bool in_folded_field(const QString& term);

    std::vector<Term> terms;
    // A field ends at a NUL, so a term holding one is in none.
    bool holds_nul_term = false;
    // The record's ASCII fields, trimmed and lowered, each closed by a NUL; both are kept between records.
    std::string lowered;
    std::vector<Folded_field> other_fields;
};

}
