/*
 * Checks how configure_profile_qsettings redirects QSettings to INI files below a given directory.
 * It covers refused directories, a write through a default-constructed QSettings, and the rule
 * that one process may configure only one directory.
 */
#include "framework/profile_settings.h"
#include "logging/fatal_diagnostics.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Profile_settings, refuses_directories_it_does_not_own)
{
    QTemporaryDir root;
    QString error = QStringLiteral("stale");

    const QString file = root.filePath(QStringLiteral("file"));
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(configure_profile_qsettings(file, &error));
    EXPECT_EQ(error, QStringLiteral("The Sorvane profile category root is not a directory: %1.").arg(file));

    EXPECT_FALSE(configure_profile_qsettings(QStringLiteral("relative/settings"), &error));
    EXPECT_EQ(error, QStringLiteral("The Sorvane profile descendant path is invalid."));

    const QString linked = root.filePath(QStringLiteral("linked"));
    const QString elsewhere = root.filePath(QStringLiteral("elsewhere"));
    QDir().mkpath(linked);
    QDir().mkpath(elsewhere);
    // The organisation directory already exists as a link, so it is refused, and the empty target
    // shows that nothing was created behind it.
    ASSERT_TRUE(QFile::link(elsewhere, QDir(linked).filePath(QStringLiteral("Brannoway"))));
    EXPECT_FALSE(configure_profile_qsettings(linked, &error));
    EXPECT_EQ(error, QStringLiteral("The Sorvane profile descendant is not a directory: %1.")
                         .arg(QDir(linked).filePath(QStringLiteral("Brannoway"))));
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
}

TEST(Profile_settings, default_settings_read_and_write_the_profile_ini_file)
{
    QTemporaryDir settings_directory;
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(configure_profile_qsettings(settings_directory.path(), &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(settings_directory.filePath(QStringLiteral("Brannoway"))).isDir());

    // A default-constructed QSettings takes its file from these two names, which gives
    // Brannoway/Sorvane.ini.
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoway"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    {
        // The inner scope matters: the destructor flushes the value, so the file exists when it is
        // checked.
        QSettings settings;
        settings.setValue(QStringLiteral("git/prefer_direct_binary"), false);
    }
    EXPECT_TRUE(QFile::exists(settings_directory.filePath(QStringLiteral("Brannoway/Sorvane.ini"))));

    EXPECT_TRUE(configure_profile_qsettings(settings_directory.path(), nullptr));
}

TEST(Profile_settingsDeathTest, a_second_different_directory_is_fatal)
{
    QTemporaryDir first;
    QTemporaryDir second;
    // The statement runs in a child process, so neither call configures this one. GoogleTest runs
    // suites named with the DeathTest ending first, so the child does not start with the directory
    // of the test above already configured.
    EXPECT_DEATH(
        {
            qvx_set_fatal_diagnostic_path(first.filePath(QStringLiteral("fatal.log")));
            configure_profile_qsettings(first.path(), nullptr);
            configure_profile_qsettings(second.path(), nullptr);
        },
        "already configured for a different directory");
}

}
}
