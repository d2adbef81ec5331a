/*
 * Answers each width request with the scripted width or refusal and counts the calls, so a test
 * can steer and observe its caller.
 */
#include "tests/quick/scripted_side_column_policy.h"

namespace sorvane::test {

Scripted_side_column_policy::Scripted_side_column_policy(QObject* parent)
    : QVX_Side_column_layout_policy(190, 310, parent)
{
}

QVX_Side_column_layout_result
Scripted_side_column_policy::calculate_width(const QVX_Side_column_layout_request&)
{
    // Counted before the refusal check, so refused requests count too.
    ++calculations_;
    if (!refusal_.isEmpty())
        return {false, 0, refusal_};
    return {true, width_, QString()};
}

}
