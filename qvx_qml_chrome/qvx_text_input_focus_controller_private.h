/*
 * Keeps the focus controller's records of editors and pointer presses, and works out which item
 * another one logically belongs to. The helpers build on each other: popup_of_item recognises a
 * popup's own item, logical_parent uses it to step from a menu or combo box list to its opener,
 * and is_descendant_or_self repeats that step up to the root. Items are held through QPointer, so
 * a record can outlast its item and then reads null.
 */
#pragma once

// State and item relations shared by the focus controller's focus and pointer halves.
#include "qvx_qml_chrome/qvx_text_input_focus_controller.h"

#include <QPointer>
#include <QTimer>
#include <QtQuickTemplates2/private/qquickcombobox_p.h>
#include <QtQuickTemplates2/private/qquickmenu_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>

struct QVX_Text_input_focus_controller::Editor_record {
    QPointer<QQuickItem> editor;
    QPointer<QQuickItem> boundary;
    quint64 serial = 0;
    QList<QMetaObject::Connection> connections;
};

struct QVX_Text_input_focus_controller::Editor_context {
    QPointer<QQuickItem> editor;
    quint64 serial = 0;
};

struct QVX_Text_input_focus_controller::Pending_pointer_press {
    const QPointingDevice* device = nullptr;
    int point_id = 0;
    QPointer<QQuickItem> boundary;
    QList<QPointer<QObject>> targets;
    QList<Editor_context> contexts;
};

struct QVX_Text_input_focus_controller::Private {
    QPointer<QQuickWindow> tracked_window;
    QPointer<QQuickItem> scope;
    QMetaObject::Connection scope_connection;
    bool include_controls = false;
    QPointer<QQuickItem> tracked_focus_item;
    QTimer resolution_timer;
    QList<Pending_pointer_press> pending_presses;
    bool outside_press_seen = false;
    QList<QMetaObject::Connection> window_connections;
    QList<Editor_record> editor_records;
    quint64 next_serial = 0;
};

namespace qvx_text_input_focus {

// The popup whose popup item this is, else null.
inline QQuickPopup* popup_of_item(const QQuickItem* item)
{
    // The parent alone proves nothing, since other items can be children of the popup object too;
    // only its popupItem counts.
    auto* popup = qobject_cast<QQuickPopup*>(item->parent());
    return popup && popup->popupItem() == item ? popup : nullptr;
}

inline QQuickComboBox* combo_box_owning(QQuickPopup* popup)
{
    // Any popup placed in a combo box has it as parent item, so the combo box must also name this
    // one as its popup.
    auto* combo_box = qobject_cast<QQuickComboBox*>(popup->parentItem());
    return combo_box && combo_box->popup() == popup ? combo_box : nullptr;
}

// A menu's or combo box's list belongs to the item that opened it.
inline QQuickItem* logical_parent(QQuickItem* item)
{
    // Other popups, and a menu without a parent item, fall through to the visual parent.
    if (QQuickPopup* popup = popup_of_item(item)) {
        if (qobject_cast<QQuickMenu*>(popup) && popup->parentItem())
            return popup->parentItem();
        if (QQuickComboBox* combo_box = combo_box_owning(popup))
            return combo_box;
    }
    return item->parentItem();
}

inline bool is_descendant_or_self(QQuickItem* item, QQuickItem* ancestor)
{
    if (!item || !ancestor)
        return false;
    // Starts at the item itself, so an item counts as its own descendant.
    for (QQuickItem* current = item; current; current = logical_parent(current))
        if (current == ancestor)
            return true;
    return false;
}

// A pointer handler stands for its item.
inline QQuickItem* item_of_grabber(QObject* grabber)
{
    if (auto* item = qobject_cast<QQuickItem*>(grabber))
        return item;
    return grabber ? qobject_cast<QQuickItem*>(grabber->parent()) : nullptr;
}

}
