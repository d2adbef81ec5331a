#pragma once

#include <QPoint>
#include <QString>

#include <optional>

namespace qvx::remote_demo {

struct Remote_scenario_options {
    bool report = false;
    QString screenshot;
    std::optional<QPoint> click;
    bool crash = false;
    // Seconds the worker host spends cutting, regrowing and rewriting its file while the item repaints.
    int hostile_seconds = 0;
};

// A remote surface panel of 256 × 256 whose surface a worker host stand-in draws; answers the exit code.
int run_remote_scenario(const Remote_scenario_options& options);

}
