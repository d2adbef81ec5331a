#pragma once

#include "companion/protocol_error.h"

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <optional>

namespace sorvane::companion {

struct Capability_envelope_header {
    QString name;
    int version = 0;
};

struct Capability_envelope_header_result {
    std::optional<Capability_envelope_header> header;
    Protocol_error error;
};

// The "name" and "version" of a capability envelope object; the name is not checked against the table.
Capability_envelope_header_result decode_capability_envelope_header(const QJsonValue& value,
                                                                    const QString& field_path);

// A client's offer: 1 to 8 distinct versions in [1, 65535] per grammatical name, 256 versions in all.
Protocol_error validate_capability_version_offers(const QMap<QString, QList<int>>& offers,
                                                  const QString& field_path);

Protocol_error validate_capability_version_selection(const QMap<QString, int>& selection,
                                                     const QString& field_path);

// Serving side: for each offered name in both name sets, the highest version both sides support.
QMap<QString, int> select_capability_versions(const QMap<QString, QList<int>>& offers,
                                              const QMap<QString, QList<int>>& supported,
                                              const QSet<QString>& first_name_set,
                                              const QSet<QString>& second_name_set);

// Client side: every selected version was offered.
bool capability_selection_matches_offer(const QMap<QString, QList<int>>& offers,
                                        const QMap<QString, int>& selection);

}
