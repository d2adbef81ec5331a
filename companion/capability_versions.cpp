/*
 * Checks capability names and version numbers exchanged between two peers and picks the version to
 * use for each name. Offers map a name to several versions, a selection maps it to one. Both
 * validators return the first problem found, and choosing a selection or comparing one with its
 * offers starts by running them, so malformed input ends there. Nothing is kept between calls.
 */
#include "companion/capability_versions.h"

#include "companion/protocol_vocabulary.h"

#include <QJsonObject>

#include <cmath>

namespace sorvane::companion {
namespace {

constexpr int maximum_version = 65535;
constexpr qsizetype maximum_versions_per_capability = 8;
// Reached, for example, by 32 capabilities with the full 8 versions each.
constexpr qsizetype maximum_offered_versions = 256;

using Code = Protocol_error_code;

// Zero is never a valid version, which lets select_capability_versions() use it for "none found".
bool version_in_range(int version)
{
    return version >= 1 && version <= maximum_version;
}

Protocol_error version_out_of_range(const QString& path)
{
    return protocol_error(Code::field_out_of_range, path,
                          QStringLiteral("capability version is outside [1, %1]").arg(maximum_version));
}

Protocol_error invalid_grammar(const QString& path)
{
    return protocol_error(Code::field_out_of_range, path,
                          QStringLiteral("capability name has an invalid grammar"));
}

}

// Goes from shape to content: an object, both members present, their types, then their values. The
// first failure fills the error and returns with the header unset. Other members of the envelope
// are ignored.
Capability_envelope_header_result decode_capability_envelope_header(const QJsonValue& value,
                                                                    const QString& field_path)
{
    Capability_envelope_header_result result;
    if (!value.isObject()) {
        result.error = protocol_error(Code::invalid_field_type, field_path,
                                      QStringLiteral("capability envelope must be an object"));
        return result;
    }
    const QJsonObject envelope = value.toObject();
    const QJsonValue name = envelope.value(QLatin1String("name"));
    const QJsonValue version = envelope.value(QLatin1String("version"));
    // A JSON null is not undefined, so a null name or version passes here and is refused by the
    // type check below.
    if (name.isUndefined() || version.isUndefined()) {
        result.error = protocol_error(Code::missing_field, field_path,
                                      QStringLiteral("capability envelope requires name and version"));
        return result;
    }
    if (!name.isString() || !version.isDouble()) {
        result.error = protocol_error(Code::invalid_field_type, field_path,
                                      QStringLiteral("capability envelope name/version types are invalid"));
        return result;
    }
    // The number stays a double until it is proven whole and in range, so the cast to int cannot
    // lose anything: 2.0 becomes 2, while 2.5 and 65536 are refused.
    const double number = version.toDouble();
    if (!is_valid_capability_name(name.toString()) || !std::isfinite(number) ||
        std::trunc(number) != number || number < 1 || number > maximum_version) {
        result.error = protocol_error(Code::field_out_of_range, field_path,
                                      QStringLiteral("capability envelope name/version is invalid"));
        return result;
    }
    result.header = Capability_envelope_header{name.toString(), static_cast<int>(number)};
    return result;
}

// Walks the offers in name order and returns at the first fault; a default-constructed error means
// that all are valid, as does an empty map.
Protocol_error validate_capability_version_offers(const QMap<QString, QList<int>>& offers,
                                                  const QString& field_path)
{
    qsizetype total = 0;
    for (auto offer = offers.cbegin(); offer != offers.cend(); ++offer) {
        const QString path = record_field_path(field_path, offer.key());
        const QList<int>& versions = offer.value();
        if (!is_valid_capability_name(offer.key()))
            return invalid_grammar(path);
        if (versions.isEmpty())
            return protocol_error(Code::field_out_of_range, path,
                                  QStringLiteral("capability offer must not be empty"));
        if (versions.size() > maximum_versions_per_capability)
            return protocol_error(
                Code::collection_limit_exceeded, path,
                QStringLiteral("capability offer exceeds %1 versions").arg(maximum_versions_per_capability));
        // Tested before adding: with 250 versions counted, 6 more fit exactly and 7 are refused.
        // The error names the whole field, since the excess belongs to no single offer.
        if (total + versions.size() > maximum_offered_versions)
            return protocol_error(
                Code::collection_limit_exceeded, field_path,
                QStringLiteral("capability offers exceed %1 total versions").arg(maximum_offered_versions));
        for (qsizetype i = 0; i < versions.size(); ++i) {
            if (!version_in_range(versions[i]))
                return version_out_of_range(path);
            // Looks only at the versions before this one: in [3, 1, 3] the last 3 is found in [3,
            // 1]. The limit of 8 checked above keeps the repeated search short.
            if (versions.first(i).contains(versions[i]))
                return protocol_error(Code::invalid_message, path,
                                      QStringLiteral("capability version must not be repeated"));
        }
        total += versions.size();
    }
    return {};
}

// Needs no check for repeats, as a map holds one version per name. An empty selection is valid.
Protocol_error validate_capability_version_selection(const QMap<QString, int>& selection,
                                                     const QString& field_path)
{
    for (auto entry = selection.cbegin(); entry != selection.cend(); ++entry) {
        const QString path = record_field_path(field_path, entry.key());
        if (!is_valid_capability_name(entry.key()))
            return invalid_grammar(path);
        if (!version_in_range(entry.value()))
            return version_out_of_range(path);
    }
    return {};
}

// Keeps the highest common version of each name that is in both sets and in the supported map. An
// empty result can mean invalid offers as well as nothing in common; callers cannot tell these
// apart from it.
QMap<QString, int> select_capability_versions(const QMap<QString, QList<int>>& offers,
                                              const QMap<QString, QList<int>>& supported,
                                              const QSet<QString>& first_name_set,
                                              const QSet<QString>& second_name_set)
{
    QMap<QString, int> selection;
    if (validate_capability_version_offers(offers, QStringLiteral("capability_versions")).failed())
        return selection;
    for (auto offer = offers.cbegin(); offer != offers.cend(); ++offer) {
        const QString& name = offer.key();
        if (!first_name_set.contains(name) || !second_name_set.contains(name) || !supported.contains(name))
            continue;
        const QList<int>& ours = supported[name];
        // Neither list needs to be sorted: with [1, 5, 3] offered and [3, 1, 4] supported, best
        // goes from 0 to 1, skips 5 and ends at 3.
        int best = 0;
        for (const int version : offer.value()) {
            if (version > best && ours.contains(version))
                best = version;
        }
        // A name without a common version is left out instead of being entered as 0.
        if (best >= 1)
            selection.insert(name, best);
    }
    return selection;
}

// Tells whether each selected version was among those offered under its name. Offered names may be
// missing from the selection, so an empty one matches any valid offers, and a version lower than
// the best offered is accepted too.
bool capability_selection_matches_offer(const QMap<QString, QList<int>>& offers,
                                        const QMap<QString, int>& selection)
{
    // Only labels errors that are dropped here, as the caller gets just true or false.
    const QString path = QStringLiteral("capability_versions");
    if (validate_capability_version_offers(offers, path).failed() ||
        validate_capability_version_selection(selection, path).failed())
        return false;
    for (auto entry = selection.cbegin(); entry != selection.cend(); ++entry) {
        const auto offer = offers.constFind(entry.key());
        // Refuses both a name that was never offered and a version absent from that name's list.
        if (offer == offers.cend() || !offer->contains(entry.value()))
            return false;
    }
    return true;
}

}
