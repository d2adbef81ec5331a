/*
 * Copies the clipboard's formats into a detached QMimeData and later hands that copy back.
 */
#include "text/clipboard_snapshot.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace qvx::text {

std::unique_ptr<QMimeData> clipboard_snapshot()
{
    const QMimeData* current = QGuiApplication::clipboard()->mimeData();
    if (!current || current->formats().isEmpty())
        return nullptr;
    auto copy = std::make_unique<QMimeData>();
    for (const QString& format : current->formats())
        copy->setData(format, current->data(format));
    return copy;
}

void restore_clipboard(std::unique_ptr<QMimeData> snapshot)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // setMimeData takes ownership of the object, so release() gives up the pointer and prevents a
    // double delete.
    if (snapshot)
        clipboard->setMimeData(snapshot.release());
    else
        clipboard->clear();
}

}
