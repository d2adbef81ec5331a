#include "companion/wire_text.h"

namespace sorvane::companion {

qint64 utf8_size(QStringView text)
{
    qint64 size = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            size += 1;
        } else if (unit < 0x800) {
            size += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            size += 4;
            ++i;
        } else {
            size += 3;
        }
    }
    return size;
}

std::optional<quint64> parse_canonical_decimal(QStringView text)
{
    if (text.isEmpty() || text.size() > 20 || (text.size() > 1 && text.front() == u'0'))
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = c.unicode() - u'0';
        if (value > (~quint64(0) - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

Protocol_error validate_canonical_decimal(const QString& text, const QString& field_path)
{
    const auto fail = [&](const char* message) {
        return protocol_error(Protocol_error_code::invalid_decimal_sequence, field_path,
                              QLatin1String(message));
    };
    if (text.isEmpty())
        return fail("decimal value must not be empty");
    if (text.size() > 1 && text.front() == u'0')
        return fail("decimal value must use canonical digits");
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return fail("decimal value must contain ASCII digits only");
    }
    const std::optional<quint64> value = parse_canonical_decimal(text);
    if (!value || *value == 0)
        return fail("decimal value exceeds the unsigned 64-bit range");
    return {};
}

}
