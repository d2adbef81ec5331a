#include "framework/path_document.h"
#include "qvx_fonts/qvx_font_families.h"

#include <QtQml>
#include <QtQuickTest>

// The Qt Quick Test runner for the framework's QML types: qvx_quick_test -input FILE.qml.
int main(int argc, char** argv)
{
    // Nothing provides a display under a bare ctest.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qmlRegisterSingletonType<QVX_Font_families>(
        "QVX_Framework.Private", 1, 0, "QVX_FontFamilies",
        [](QQmlEngine*, QJSEngine*) { return new QVX_Font_families; });
    qvx_register_text_layout_qml_types();
    return quick_test_main(argc, argv, "qvx_quick_test", nullptr);
}
