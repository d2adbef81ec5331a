#pragma once

#include <QJSValue>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <vector>

namespace qvx_merge {

// One row the host adds to the view's context menu.
struct HostContextAction {
    int index = 0; // position in the host's list, dropped entries counted, so the host knows its own row
    QString text;
    bool enabled = true;
    bool separator = false;
    QJSValue trigger;
};

// The host's description (a script array, or a list of script objects or maps) as menu entries; hidden
// entries, entries of another shape and entries with neither text nor separator flag are dropped.
std::vector<HostContextAction> parse_host_context_actions(const QVariant& actions);

// The row the menu shows for an entry.
QVariantMap host_context_menu_row(const HostContextAction& action);

}
