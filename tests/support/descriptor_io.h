#pragma once

#include <string>
#include <string_view>

namespace sorvane::test {

// Writes all of the text, again after each interruption; stops at the first other failure.
void write_all(int descriptor, std::string_view text);

// What the descriptor gives until its end or its first failure other than an interruption.
std::string read_all(int descriptor);

}
