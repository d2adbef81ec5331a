/*
 * Registers PathText and PathDocument for QML import as QVX_TextLayout 1.0; the once flag makes
 * repeated or concurrent calls of the first function register them once.
 */
#include "framework/path_document.h"
#include "framework/qvx_path_text.h"

#include <QtQml>

#include <mutex>

void qvx_register_text_layout_qml_types()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        qmlRegisterType<QVX_Path_text>("QVX_TextLayout", 1, 0, "PathText");
        qvx_register_path_document_qml_types();
    });
}

void qvx_register_path_document_qml_types()
{
    qmlRegisterType<qvx::text_layout::Path_document>("QVX_TextLayout", 1, 0, "PathDocument");
}
