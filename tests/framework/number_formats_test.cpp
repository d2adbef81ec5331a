/*
 * Checks number and byte formatting against tables of inputs and exact texts. One table sends each
 * value through four formatters at once; the other covers byte sizes, whose decimals depend on
 * unit and size.
 */
#include "framework/number_formats.h"
#include "framework/qvx_qml_utils.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// One input with its expected text from the price, money, integer and compact formatters.
struct Format_case {
    QVariant value;
    const char* price;
    const char* money;
    const char* integer;
    const char* compact;
};

TEST(Number_formats, table)
{
    // Integers are cut, not rounded: -1234.9 gives -1,234. The compact unit is picked before
    // rounding to three digits, so 999999 gives 1000K, not 1M. What isn't a number, true included,
    // gives empty text, or a dash as money.
    const Format_case cases[] = {
        {999, "999.00", "$999.00", "999", "999"},
        {1050, "1,050.00", "$1,050.00", "1,050", "1.05K"},
        {99990, "99,990.00", "$99,990.00", "99,990", "100K"},
        {999999, "999,999.00", "$999,999.00", "999,999", "1000K"},
        {1000, "1,000.00", "$1,000.00", "1,000", "1K"},
        {1234567.891, "1,234,567.89", "$1,234,567.89", "1,234,567", "1.23M"},
        {-1234.9, "-1,234.90", "-$1,234.90", "-1,234", "-1.23K"},
        {-2500000, "-2,500,000.00", "-$2,500,000.00", "-2,500,000", "-2.5M"},
        {2e12, "2,000,000,000,000.00", "$2,000,000,000,000.00", "2,000,000,000,000", "2T"},
        {999.9, "999.90", "$999.90", "999", "999"},
        {-0.0, "0.00", "$0.00", "0", "0"},
        {QStringLiteral("1,234.5"), "1,234.50", "$1,234.50", "1,234", "1.23K"},
        {QStringLiteral("abc"), "", "-", "", ""},
        {QString(), "", "-", "", ""},
        {true, "", "-", "", ""},
        {std::numeric_limits<double>::quiet_NaN(), "", "-", "", ""},
        {QVariant(), "", "-", "", ""},
        {QVariantList{1}, "", "-", "", ""},
    };
    for (const Format_case& c : cases) {
        const QString shown = c.value.toString();
        EXPECT_EQ(qvx::format_price(c.value), QLatin1String(c.price)) << shown.toStdString();
        EXPECT_EQ(qvx::format_money(c.value), QLatin1String(c.money)) << shown.toStdString();
        EXPECT_EQ(qvx::format_integer_text(c.value), QLatin1String(c.integer)) << shown.toStdString();
        EXPECT_EQ(qvx::format_compact_number(c.value), QLatin1String(c.compact)) << shown.toStdString();
    }
}

// Units step by 1024: 3000 / 1024 = 2.93 shows as 3 KB. Plain bytes are cut, so 999.9 shows 999.
// The suffix follows the unit.
TEST(Number_formats, scaled_bytes)
{
    const struct {
        double bytes;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {3000, "", "3 KB"},
        {5.0 * 1048576, "", "5.0 MB"},
        {15.0 * 1048576, "", "15 MB"},
        {1.5 * 1073741824, "", "1.50 GB"},
        {12.0 * 1073741824, "", "12.0 GB"},
        {999, "", "999 B"},
        {999.9, "/s", "999 B/s"},
        {2048, "/s", "2 KB/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvx::format_scaled_bytes(c.bytes, c.suffix), QLatin1String(c.expected)) << c.bytes;
}

}
