/*
 * Checks that TokenUsageSettings reads and writes the one settings file whose path the engine's
 * root context carries. The test puts a value into that file, lets a small QML object read it and
 * store a second one, then looks for the second in the same file. The user-wide location is moved
 * into the scratch directory, so a stray write would show up there.
 */
#include <QCoreApplication>
#include <QDir>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The token-usage preferences belong to the profile that start-up names: they are read from and written
// to its settings file, never to the user-wide settings of the application.
TEST(Token_usage_settings, live_in_the_profile_settings_file)
{
    QTemporaryDir scratch;
    ASSERT_TRUE(scratch.isValid());
    const QString user_wide = QDir(scratch.path()).filePath(QStringLiteral("user"));
    // QSettings::setPath does not affect objects that already exist, so both formats are
    // redirected before the first QSettings is made.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, user_wide);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, user_wide);
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoway"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane Git Log"));
    const QString profile_file = QDir(scratch.path()).filePath(QStringLiteral("profile/Sorvane.ini"));
    {
        // The inner scope matters: the destructor writes the value to disk before the engine
        // starts.
        QSettings profile(profile_file, QSettings::IniFormat);
        profile.setValue(QStringLiteral("TokenUsage/update_interval_minutes"), 45);
    }

    QQmlEngine engine;
    // Set before create(), since the interval binding is evaluated during creation.
    engine.rootContext()->setContextProperty(QStringLiteral("sorvane_profile_settings_path"), profile_file);
    QQmlComponent component(&engine);
    component.setData(
        "import QtQml\nimport \"qrc:/qml/internal\" as Internal\nQtObject {\n"
        "property int interval: Internal.TokenUsageSettings.effective_update_interval_minutes()\n"
        "Component.onCompleted: Internal.TokenUsageSettings.set_automatic_updates(false)\n}\n",
        QUrl(QStringLiteral("qrc:/token_usage_settings_test.qml")));
    // When create() returns, both the read in the binding and the write in onCompleted have run.
    const std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();

    EXPECT_EQ(object->property("interval").toInt(), 45);
    QSettings profile(profile_file, QSettings::IniFormat);
    // Compared as text, because toBool() would also give false for a key that was never written.
    EXPECT_EQ(profile.value(QStringLiteral("TokenUsage/automatic_updates")).toString(),
              QStringLiteral("false"));
    EXPECT_TRUE(QDir(user_wide).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

}
