#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Tests run with a QCoreApplication and Qt's test locations, so nothing touches the user's real profile.
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest, test discovery included.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
