#include "companion/protocol_vocabulary.h"

#include <QCryptographicHash>

namespace sorvane::companion {
namespace {

template <std::size_t N> QStringList names_of(const std::array<const char*, N>& table)
{
    QStringList names;
    names.reserve(static_cast<qsizetype>(N));
    for (const char* name : table)
        names.append(QString::fromLatin1(name));
    return names;
}

template <std::size_t N> bool table_contains(const std::array<const char*, N>& table, QStringView name)
{
    for (const char* entry : table) {
        if (name == QLatin1String(entry))
            return true;
    }
    return false;
}

bool is_name_character(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'.' || c == u'_' || c == u'-';
}

}

QString diagnostic_identity_tag(QStringView identity)
{
    if (identity.isEmpty())
        return QStringLiteral("none");
    const QByteArray digest = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.first(16));
}

bool is_canonical_identity(QStringView text)
{
    // The lower-case 8-4-4-4-12 form that QUuid writes back, checked character by character.
    if (text.size() != 36)
        return false;
    bool all_zero = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
            continue;
        }
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')))
            return false;
        all_zero = all_zero && c == u'0';
    }
    return !all_zero;
}

bool is_valid_capability_name(QStringView name)
{
    // Every allowed character is ASCII, so the UTF-8 length equals the length in code units.
    if (name.isEmpty() || name.size() > 64 || !(name.front() >= u'a' && name.front() <= u'z'))
        return false;
    for (const QChar c : name) {
        if (!is_name_character(c))
            return false;
    }
    return true;
}

int maximum_message_bytes(Message_size_class size_class)
{
    return size_class == Message_size_class::large ? 50331648 : 2097152;
}

QString snapshot_collection_name(Snapshot_collection collection)
{
    switch (collection) {
    case Snapshot_collection::sessions:
        return QStringLiteral("sessions");
    case Snapshot_collection::repositories:
        return QStringLiteral("repositories");
    case Snapshot_collection::accounts:
        return QStringLiteral("accounts");
    case Snapshot_collection::launchers:
        return QStringLiteral("launchers");
    }
    return QStringLiteral("invalid");
}

std::optional<Snapshot_collection> snapshot_collection_from_name(QStringView name)
{
    for (const Snapshot_collection collection :
         {Snapshot_collection::sessions, Snapshot_collection::repositories, Snapshot_collection::accounts,
          Snapshot_collection::launchers}) {
        if (name == snapshot_collection_name(collection))
            return collection;
    }
    return std::nullopt;
}

QStringList allowed_capability_names()
{
    return names_of(k_capability_names);
}

QStringList allowed_event_names()
{
    QStringList names;
    for (const Event_descriptor& event : k_event_descriptors)
        names.append(QString::fromLatin1(event.name));
    return names;
}

QStringList allowed_operation_names()
{
    return names_of(k_operation_names);
}

bool is_allowed_capability_name(const QString& name)
{
    return table_contains(k_capability_names, name);
}

bool is_allowed_event_name(const QString& name)
{
    return find_event_descriptor(name) != nullptr;
}

bool is_allowed_operation_name(const QString& name)
{
    return table_contains(k_operation_names, name);
}

bool is_mutating_operation(const QString& name)
{
    return table_contains(k_mutating_operation_names, name);
}

const Event_descriptor* find_event_descriptor(QStringView name)
{
    for (const Event_descriptor& event : k_event_descriptors) {
        if (name == QLatin1String(event.name))
            return &event;
    }
    return nullptr;
}

Message_size_class event_message_size_class(QStringView name)
{
    const Event_descriptor* event = find_event_descriptor(name);
    return event ? event->size_class : Message_size_class::standard;
}

Message_size_class event_message_size_class(QByteArrayView name_bytes)
{
    for (const Event_descriptor& event : k_event_descriptors) {
        if (!name_bytes.isEmpty() && name_bytes == QByteArrayView(event.name))
            return event.size_class;
    }
    return Message_size_class::standard;
}

qint64 maximum_event_binary_payload_bytes(QStringView name)
{
    const Event_descriptor* event = find_event_descriptor(name);
    return event ? event->maximum_binary_payload_bytes : 0;
}

}
