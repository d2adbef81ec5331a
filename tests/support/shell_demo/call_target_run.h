#pragma once

class QQmlEngine;

namespace sorvane::test {

struct Demo_options;

// Calls LIB.FUNCTION from call_targets.json with the JSON array's elements and prints the result as one
// JSON line. Returns the exit status: 0 printed, 1 the function threw (its text on stderr), 2 unusable call.
int run_call(QQmlEngine& engine, const Demo_options& options);

}
