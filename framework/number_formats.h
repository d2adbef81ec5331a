#pragma once

#include <QString>
#include <QVariant>

// User-facing numbers with "," between thousands and "." before decimals, whatever the locale. A number
// may come as any numeric variant or as text (its commas are ignored); anything else is not a number.
namespace qvx {

// Two decimals; "" when not a number.
QString format_price(const QVariant& value);
// "-$1,234.50"; "-" when not a number.
QString format_money(const QVariant& value);
// The whole part; "" when not a number.
QString format_integer_text(const QVariant& value);
// "1.5K", "1.23M", "1000K" for 999999 (the suffix is chosen before rounding); "" when not a number.
QString format_compact_number(const QVariant& value);

}
