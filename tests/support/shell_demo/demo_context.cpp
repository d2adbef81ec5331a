/*
 * Copies the parsed options at construction and hands them to QML scenarios. The property provider
 * is made on the first request and then shared, so all callers see the same state.
 */
#include "tests/support/shell_demo/demo_context.h"

#include "framework/qvx_property_provider.h"
#include "tests/support/shell_demo/demo_options.h"

#include <QDir>

#include <limits>

namespace sorvane::test {

// NaN stands for "no hover", because 0 is a valid coordinate.
Demo_context::Demo_context(const Demo_options& options, QObject* parent)
    : QObject(parent), dark_(options.dark),
      hover_x_(options.hover ? options.hover->x() : std::numeric_limits<double>::quiet_NaN()),
      hover_y_(options.hover ? options.hover->y() : std::numeric_limits<double>::quiet_NaN()),
      options_(options.scenario_options)
{
}

QVariant Demo_context::option(const QString& name) const
{
    // An absent option differs from one given with an empty text, which comes back as an empty
    // string.
    const auto found = options_.constFind(name);
    return found == options_.cend() ? QVariant() : QVariant(*found);
}

QObject* Demo_context::profile_provider()
{
    const auto directory = options_.constFind(QStringLiteral("profile"));
    if (directory == options_.cend())
        return nullptr;
    if (!profile_provider_) {
        QDir().mkpath(*directory);
        profile_provider_ = new QVX_property_provider(this);
        // absolutePath drops a trailing slash, so one is added to mark the path as a directory.
        profile_provider_->set_persistence_path(QDir(*directory).absolutePath() + QLatin1Char('/'));
    }
    return profile_provider_;
}

}
