/*
 * Gives the base diff view the program's syntax configurator and registers the subclass with QML
 * under the base class's name.
 */
#include "app/sorvane_diff_view.h"

#include "text/document_syntax.h"

#include <QQmlEngine>

namespace sorvane {

Sorvane_diff_view::Sorvane_diff_view(QQuickItem* parent) : qvx_merge::QVX_MergeDiffView(parent)
{
    set_complete_syntax_configurator(qvx::text::configure_document_syntax);
}

void register_diff_view_type()
{
    qmlRegisterType<Sorvane_diff_view>("QVX.Merge", 1, 0, "QVX_MergeDiffView");
}

}
