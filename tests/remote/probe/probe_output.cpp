/*
 * Helpers that name an input status, read standard input to its end and check text for hex digits.
 */
#include "probe_output.h"

#include <cctype>
#include <iostream>
#include <iterator>
#include <string>

namespace qvx::remote_probe {

QString status_name(Remote_ui_input_status status)
{
    switch (status) {
    case Remote_ui_input_status::ok:
        return QStringLiteral("ok");
    case Remote_ui_input_status::unsupported_version:
        return QStringLiteral("unsupported_version");
    case Remote_ui_input_status::invalid:
        return QStringLiteral("invalid");
    case Remote_ui_input_status::too_large:
        return QStringLiteral("too_large");
    }
    // Reached only by a value outside the four above, which is shown as its number.
    return QString::number(static_cast<int>(status));
}

QByteArray read_standard_input()
{
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string bytes((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

bool is_hex(const QByteArray& text)
{
    // Empty text passes, as zero digits are an even number.
    if (text.size() % 2 != 0)
        return false;
    for (const char c : text) {
        // isxdigit is undefined for negative values, which bytes from 0x80 up are where char is
        // signed.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

}
