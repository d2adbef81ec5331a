#include <QApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

// The editor hosts hidden widgets, so its tests need a QApplication.
int main(int argc, char** argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
