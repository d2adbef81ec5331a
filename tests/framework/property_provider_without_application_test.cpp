/*
 * Checks the provider in a process that has no QCoreApplication. It reads the state file after
 * each setter, with no save call and no event loop in between.
 */
#include "framework/qvx_property_provider.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A file that cannot be opened reads as an empty object, so a missing write shows up as a failed
// comparison.
QJsonObject stored_object(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Without an application object there is no timer to wait for: every change is written before the setter
// returns.
TEST(Property_provider_without_application, every_change_is_written_at_once)
{
    // The test only means something without an application object, so it stops here if one exists.
    ASSERT_EQ(QCoreApplication::instance(), nullptr);
    QTemporaryDir directory;
    QVX_property_provider provider;
    provider.set_persistence_path(directory.path());
    const QString state_file = directory.filePath("ui_state.json");

    provider.conf_set_int("first", 1);
    EXPECT_EQ(stored_object(state_file), QJsonObject({{"first", 1}}));
    provider.conf_set_string("second", "two");
    EXPECT_EQ(stored_object(state_file), QJsonObject({{"first", 1}, {"second", "two"}}));
}

}
