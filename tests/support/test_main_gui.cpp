#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Tests run with a QGuiApplication (offscreen unless QT_QPA_PLATFORM says otherwise) and Qt's test locations.
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest, test discovery included.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
