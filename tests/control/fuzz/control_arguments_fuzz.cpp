/*
 * Feeds one fuzz input to three control JSON readers: the integer scan, the argument parser and
 * the byte-to-variant conversion. Only the parser's result is checked: arguments it accepts are
 * walked recursively, and an inexact integer at any depth aborts the run. The other two calls just
 * have to return.
 */
#include "control/control_json.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace qvx::remote_control_internal;

namespace {

// Whole numbers that came out of a parse must be ones a double holds exactly.
bool holds_only_exact_integers(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::LongLong:
        return qvx_control_json_is_exact_signed_integer(value.toLongLong());
    case QMetaType::QVariantMap:
        for (const QVariant& member : value.toMap()) {
            if (!holds_only_exact_integers(member))
                return false;
        }
        return true;
    case QMetaType::QVariantList:
        for (const QVariant& member : value.toList()) {
            if (!holds_only_exact_integers(member))
                return false;
        }
        return true;
    default:
        // Strings, booleans, doubles and other types pass without a check.
        return true;
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    QString scan_error;
    // fromRawData does not copy, so text has to outlive this call.
    qvx_control_json_has_only_exact_integer_numbers(QByteArray::fromRawData(text.data(), qsizetype(size)),
                                                    &scan_error);
    QVariantMap arguments;
    std::string error;
    if (parse_arguments_json(text, &arguments, &error) && !holds_only_exact_integers(arguments))
        std::abort();
    bool ok = false;
    qvx_control_json_variant_from_bytes(data, static_cast<unsigned int>(size), &ok);
    return 0;
}
