#pragma once

#include "qvx_merge/merge_model.h"

#include <QStringList>

#include <ostream>

namespace qvx_merge::test {

// One readable line per row, "hunk:block left | right", each cell "line:text" or "-" when absent, with a
// "*" when flagged changed: a whole model compares in one expectation.
QStringList describe_rows(const MergeModel& model);

}

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << list.join(QStringLiteral(" / ")).toStdString();
}
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE
