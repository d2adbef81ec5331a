#pragma once

class QQmlEngine;

namespace sorvane::test {

struct Demo_options;

// Shows the scenario in a window at (0, 0), waits until it has settled and prints its report as one JSON
// line with the requested device pixels. Returns the exit status: 0 printed, 2 unusable scenario,
// 3 not settled in time.
int run_scenario(QQmlEngine& engine, const Demo_options& options);

}
