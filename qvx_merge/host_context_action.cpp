/*
 * Turns the host's description of its context menu actions into a vector of entries, and an entry
 * into the map that a menu row is built from. Script objects and plain maps are read by separate
 * helpers that fill the same struct, and a final pass removes what has nothing to show. Each entry
 * keeps its position in the host's list, which the row map carries on as its index.
 */
#include "qvx_merge/host_context_action.h"

namespace qvx_merge {
namespace {

bool holds_script_value(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<QJSValue>();
}

void add_from_object(const QJSValue& object, int index, std::vector<HostContextAction>& entries)
{
    // Elements that are not objects, such as numbers or undefined holes in the array, add no entry
    // but still use up an index.
    if (!object.isObject())
        return;
    const QJSValue visible = object.property(QStringLiteral("visible"));
    // Only a real boolean false hides a script entry; visible: 0 leaves it shown.
    if (visible.isBool() && !visible.toBool())
        return;
    const QJSValue enabled = object.property(QStringLiteral("enabled"));
    const QJSValue text = object.property(QStringLiteral("text"));
    // An undefined text is caught first because toString would turn it into the word "undefined".
    // A non-boolean enabled counts as enabled.
    entries.push_back(HostContextAction{
        index,
        text.isUndefined() ? QString() : text.toString(),
        enabled.isBool() ? enabled.toBool() : true,
        object.property(QStringLiteral("separator")).toBool(),
        object.property(QStringLiteral("trigger")),
    });
}

void add_from_map(const QVariantMap& map, int index, std::vector<HostContextAction>& entries)
{
    const auto visible = map.constFind(QStringLiteral("visible"));
    // Unlike the script form, this converts the value, so a 0 hides the entry too.
    if (visible != map.cend() && !visible->toBool())
        return;
    const auto enabled = map.constFind(QStringLiteral("enabled"));
    entries.push_back(HostContextAction{
        index,
        map.value(QStringLiteral("text")).toString(),
        enabled == map.cend() || enabled->toBool(),
        map.value(QStringLiteral("separator")).toBool(),
        map.value(QStringLiteral("trigger")).value<QJSValue>(),
    });
}

}

std::vector<HostContextAction> parse_host_context_actions(const QVariant& actions)
{
    std::vector<HostContextAction> entries;
    if (holds_script_value(actions) && actions.value<QJSValue>().isArray()) {
        const QJSValue array = actions.value<QJSValue>();
        const int length = array.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < length; ++i)
            add_from_object(array.property(quint32(i)), i, entries);
    } else {
        const QVariantList list = actions.toList();
        for (int i = 0; i < list.size(); ++i) {
            const QVariant& element = list[i];
            // An element that is no map becomes an empty map here, and the entry made from it is
            // erased below.
            if (holds_script_value(element) && element.value<QJSValue>().isObject())
                add_from_object(element.value<QJSValue>(), i, entries);
            else
                add_from_map(element.toMap(), i, entries);
        }
    }
    // Indexes are already set, so they may have gaps: if the second of three entries is dropped, 0
    // and 2 remain.
    std::erase_if(entries,
                  [](const HostContextAction& entry) { return !entry.separator && entry.text.isEmpty(); });
    return entries;
}

QVariantMap host_context_menu_row(const HostContextAction& action)
{
    const QString name = action.separator ? QStringLiteral("qvx_merge_host_context_separator_%1")
                                          : QStringLiteral("qvx_merge_host_context_action_%1");
    return QVariantMap{
        {QStringLiteral("host"), true},
        {QStringLiteral("index"), action.index},
        {QStringLiteral("separator"), action.separator},
        {QStringLiteral("enabled"), action.enabled},
        {QStringLiteral("text"), action.text},
        {QStringLiteral("object_name"), name.arg(action.index)},
    };
}

}
