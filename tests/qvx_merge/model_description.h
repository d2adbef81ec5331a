#pragma once

#include "qvx_merge/merge_model.h"

#include <QStringList>

namespace qvx_merge::test {

// One readable line per row, "hunk:block left | right", each cell "line:text" or "-" when absent, with a
// "*" when flagged changed: a whole model compares in one expectation.
QStringList describe_rows(const MergeModel& model);

}
