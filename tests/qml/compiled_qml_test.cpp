#include <private/qqmlmetatype_p.h>

#include <QDirIterator>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Every screen and script that start-up may load comes with its unit compiled ahead of time, so that no QML
// is compiled while the window is on its way.
TEST(Compiled_qml, every_screen_and_script_has_a_compiled_unit)
{
    for (const char* root : {":/qml", ":/qvx_framework/qml", ":/qvx_logger/qml", ":/qvx_qml_chrome/qml"}) {
        QDirIterator files(QString::fromLatin1(root), {QStringLiteral("*.qml"), QStringLiteral("*.js")}, QDir::Files,
                           QDirIterator::Subdirectories);
        int found = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            QQmlMetaType::CachedUnitLookupError status = QQmlMetaType::CachedUnitLookupError::NoError;
            EXPECT_NE(QQmlMetaType::findCachedCompilationUnit(QUrl(QStringLiteral("qrc") + path), &status), nullptr)
                << path.toStdString();
            ++found;
        }
        EXPECT_GT(found, 0) << root;
    }
}

}
