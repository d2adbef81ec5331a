#include "tests/quillpane/two_pane_scene.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTimer>

// Shows the light and dark panes (the dark one with its find panel open) for a look at the real screen; quits
// after the given milliseconds.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QQuickWindow window;
    window.resize(800, 480);
    auto* light = new Quillpane_item(window.contentItem());
    light->setSize(QSizeF(400, 480));
    auto* dark = new Quillpane_item(window.contentItem());
    dark->setPosition(QPointF(400, 0));
    dark->setSize(QSizeF(400, 480));
    quillpane_test::style_pane(*light, false);
    quillpane_test::style_pane(*dark, true);
    window.show();
    light->forceActiveFocus();
    dark->showFindReplace();
    QTimer::singleShot(argc > 1 ? QByteArray(argv[1]).toInt() : 5000, &app, &QApplication::quit);
    return QApplication::exec();
}
