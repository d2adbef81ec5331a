/*
 * Checks and converts deadlines given as nanoseconds from now. Every form is held to 1 up to 2^63
 * - 1, the range a signed 64-bit count can carry, and floating-point input to a narrower one.
 */
#include "control/control_provider_boundary.h"

#include "control/control_json.h"

#include <cmath>

namespace qvx {
namespace {

// Read as signed, 2^63 becomes negative, so one comparison refuses both zero and values that are
// too large.
bool store_positive(quint64 value, quint64* out)
{
    if (static_cast<qint64>(value) < 1)
        return false;
    *out = value;
    return true;
}

bool deadline_from_text(const QString& text, quint64* out)
{
    if (text.isEmpty())
        return false;
    // toULongLong alone would also accept a sign or surrounding spaces. Here "+5" and " 5" fail
    // while "007" gives 7; a number too big for 64 bits fails in the parse.
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool parsed = false;
    const quint64 value = text.toULongLong(&parsed, 10);
    return parsed && store_positive(value, out);
}

bool deadline_from_floating(double value, quint64* out)
{
    // 1.5, NaN and infinity are refused, as are values beyond the limit for exact integers, where
    // a double may already have been rounded.
    if (!std::isfinite(value) || std::trunc(value) != value || value < 1 ||
        value > double(remote_control_internal::max_exact_json_integer))
        return false;
    *out = quint64(value);
    return true;
}

}

bool qvx_provider_deadline_ns_from_now_is_valid(quint64 deadline_ns_from_now)
{
    return static_cast<qint64>(deadline_ns_from_now) > 0;
}

bool qvx_provider_deadline_timeout(quint64 deadline_ns_from_now, std::chrono::nanoseconds* timeout)
{
    if (!timeout)
        return false;
    const qint64 value = static_cast<qint64>(deadline_ns_from_now);
    *timeout = std::chrono::nanoseconds(value < 0 ? 0 : value);
    return timeout->count() > 0;
}

bool qvx_provider_deadline_ns_from_variant(const QVariant& value, quint64* deadline_ns_from_now)
{
    if (!deadline_ns_from_now)
        return false;
    *deadline_ns_from_now = 0;
    if (!value.isValid() || value.isNull())
        return false;
    switch (value.metaType().id()) {
    // Without this case, true would convert to a deadline of 1 ns.
    case QMetaType::Bool:
        return false;
    case QMetaType::QString:
        return deadline_from_text(value.toString(), deadline_ns_from_now);
    case QMetaType::Double:
    case QMetaType::Float:
        return deadline_from_floating(value.toDouble(), deadline_ns_from_now);
    default:
        break;
    }
    bool converted = false;
    const qint64 signed_value = value.toLongLong(&converted);
    if (converted && signed_value >= 1) {
        *deadline_ns_from_now = quint64(signed_value);
        return true;
    }
    // Reached by values that are not positive when signed. An int of -1 converts to 2^64 - 1 here,
    // and store_positive refuses it because it reads as -1 again.
    const quint64 unsigned_value = value.toULongLong(&converted);
    return converted && store_positive(unsigned_value, deadline_ns_from_now);
}

}
