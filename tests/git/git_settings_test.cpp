#include "framework/profile_settings.h"
#include "git/git_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

void write_settings(const QTemporaryDir& directory, const QByteArray& content)
{
    QFile file(directory.filePath(QStringLiteral("Brannoway/Sorvane.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// The setting is read once per process; ctest runs each test in a process of its own.
TEST(Git_settings, prefer_direct_binary_is_read_from_the_profile_once)
{
    QTemporaryDir directory;
    ASSERT_TRUE(configure_profile_qsettings(directory.path(), nullptr));
    QCoreApplication::setOrganizationName(QStringLiteral("Brannoway"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorvane"));
    ASSERT_NO_FATAL_FAILURE(write_settings(directory, "[git]\nprefer_direct_binary=false\n"));
    EXPECT_FALSE(git_library_reads_enabled());
    ASSERT_NO_FATAL_FAILURE(write_settings(directory, "[git]\nprefer_direct_binary=true\n"));
    EXPECT_FALSE(git_library_reads_enabled());
}

}
}
