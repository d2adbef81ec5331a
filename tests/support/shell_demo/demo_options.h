#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QMap>

#include <optional>
#include <vector>

namespace sorvane::test {

// One run of the demo program: either a scenario shown in a window or one call of a library function.
struct Demo_options {
    QString scenario;
    bool dark = false;
    std::optional<QSize> size;
    std::optional<QPointF> hover;
    std::vector<QPoint> pixels;
    QString grab_path;
    // A JSON array of ["function", arg…] applied to the settled scenario.
    QString ops;
    bool dump = false;
    // Every --name value pair the program itself does not know, for the scenario to read.
    QMap<QString, QString> scenario_options;
    QString call_target;
    QString call_function;
    QString call_arguments;
};

// Reads the command line (without the program name); false with a reason for anything it cannot use.
bool parse_demo_options(const QStringList& arguments, Demo_options* options, QString* reason);

}
