#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Editor panes host hidden widgets, so their tests need a QApplication (offscreen unless QT_QPA_PLATFORM says otherwise).
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest, test discovery included.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
