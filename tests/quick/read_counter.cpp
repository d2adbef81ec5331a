/*
 * The getter does the counting, so reads from C++ count too.
 */
#include "tests/quick/read_counter.h"

namespace sorvane::test {

int Read_counter::value() const
{
    ++reads_;
    return value_;
}

void Read_counter::set_value(int value)
{
    if (value_ == value)
        return;
    value_ = value;
    Q_EMIT value_changed();
}

}
