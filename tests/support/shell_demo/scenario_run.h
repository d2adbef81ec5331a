#pragma once

class QQmlEngine;

namespace sorvane::test {

struct Demo_options;

// Shows the scenario in a window at (0, 0), waits until it has settled and prints its report as one JSON
// line with the requested device pixels. Returns the exit status: 0 printed, 2 unusable scenario,
// 3 not settled in time. A scenario whose subject is a top-level window of its own names it in `grab_window`
// (grabbed for pixels and PNG instead of the program's view); one that declares `quit_requests` has each
// Qt.quit() counted there.
int run_scenario(QQmlEngine& engine, const Demo_options& options);

}
