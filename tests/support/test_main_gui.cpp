#include <QGuiApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// Tests run with a QGuiApplication (offscreen under ctest) and Qt's test locations.
int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
