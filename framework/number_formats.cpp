/*
 * Turns variants into display text in two steps: parse_number() reduces the input to a finite
 * double or to nothing, then the public formatters round, group and decorate that double. What
 * counts as a number is decided in the parser alone; callers just choose what to show when there
 * is none. Nothing is kept between calls.
 */
#include "framework/number_formats.h"

#include <QMetaType>

#include <cmath>
#include <optional>

namespace qvx {
namespace {

bool is_numeric_type(int type)
{
    // Bool is not listed, so true does not count as a number although QVariant could convert it to
    // 1.
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Char16:
    case QMetaType::Char32:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

std::optional<double> parse_number(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int type = value.typeId();
    double number = 0.0;
    if (is_numeric_type(type)) {
        number = value.toDouble();
    } else if (type == QMetaType::QString) {
        bool ok = false;
        // Commas are dropped wherever they stand, so "1,234.5" and "12,34.5" both read as 1234.5.
        number = value.toString().remove(QLatin1Char(',')).toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    // Text such as "inf" or "nan" parses successfully, so this check has to follow both branches.
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

QString format_number_with_commas(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString();
    QString text = QString::number(value, 'f', decimals);
    const int point = text.indexOf(QLatin1Char('.'));
    // A leading minus takes one place: "-123456" must stop at 4 to give "-123,456", not
    // "-,123,456".
    const int sign_and_three = text.startsWith(QLatin1Char('-')) ? 4 : 3;
    // Working leftwards from the point keeps earlier insertions from shifting later ones:
    // 1234567.00 gets commas at 4, then 1.
    for (int at = point < 0 ? int(text.size()) : point; at > sign_and_three;) {
        at -= 3;
        text.insert(at, QLatin1Char(','));
    }
    return text;
}

QString trimmed_fraction(QString text)
{
    // Without a point the zeros are significant: "100" would shrink to "1".
    if (!text.contains(QLatin1Char('.')))
        return text;
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

}

QString format_price(const QVariant& value)
{
    const std::optional<double> number = parse_number(value);
    return number ? format_number_with_commas(*number, 2) : QString();
}

QString format_money(const QVariant& value)
{
    const std::optional<double> number = parse_number(value);
    if (!number)
        return QStringLiteral("-");
    return (*number < 0 ? QStringLiteral("-$") : QStringLiteral("$")) +
           format_number_with_commas(std::fabs(*number), 2);
}

QString format_integer_text(const QVariant& value)
{
    const std::optional<double> number = parse_number(value);
    // Truncating first keeps 1.9 at "1"; formatting with no decimals would round it to "2".
    return number ? format_number_with_commas(std::trunc(*number), 0) : QString();
}

QString format_compact_number(const QVariant& value)
{
    const std::optional<double> number = parse_number(value);
    if (!number)
        return QString();
    const double a = std::fabs(*number);
    const QString sign = *number < 0 ? QStringLiteral("-") : QString();
    if (a < 1000.0)
        return sign + format_number_with_commas(std::trunc(a), 0);
    double divisor = 1e3;
    QString suffix = QStringLiteral("K");
    if (a >= 1e12) {
        divisor = 1e12;
        suffix = QStringLiteral("T");
    } else if (a >= 1e9) {
        divisor = 1e9;
        suffix = QStringLiteral("B");
    } else if (a >= 1e6) {
        divisor = 1e6;
        suffix = QStringLiteral("M");
    }
    const double q = a / divisor;
    // Keeps about three digits: 1234567 gives "1.23M", 12345 "12.3K" and 123456 "123K".
    const int precision = q < 10.0 ? 2 : q < 100.0 ? 1 : 0;
    return sign + trimmed_fraction(QString::number(q, 'f', precision)) + suffix;
}

}
