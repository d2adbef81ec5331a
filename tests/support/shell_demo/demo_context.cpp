#include "tests/support/shell_demo/demo_context.h"

#include "tests/support/shell_demo/demo_options.h"

#include <limits>

namespace sorvane::test {

Demo_context::Demo_context(const Demo_options& options, QObject* parent)
    : QObject(parent),
      dark_(options.dark),
      hover_x_(options.hover ? options.hover->x() : std::numeric_limits<double>::quiet_NaN()),
      hover_y_(options.hover ? options.hover->y() : std::numeric_limits<double>::quiet_NaN()),
      options_(options.scenario_options)
{
}

QVariant Demo_context::option(const QString& name) const
{
    const auto found = options_.constFind(name);
    return found == options_.cend() ? QVariant() : QVariant(*found);
}

}
