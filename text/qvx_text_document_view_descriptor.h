#pragma once

#include <QObject>
#include <QString>

// One open view of a text document: a row of the text document model.
struct QVX_text_document_view_descriptor {
    QString document_id;
    QString view_id;
    QString title;
    QString display_title;
    QString file_path;
    QString mode = QStringLiteral("editable");
    QString placement_key = QStringLiteral("document_center_tab");
    QString panel_object_name;
    QObject* session_object = nullptr;
    bool dirty = false;
    bool read_only = false;
    bool active = false;
};
