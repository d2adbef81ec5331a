/*
 * Checks the runtime controls a plug-in declares and marks the bad ones in place instead of
 * removing them, so the list keeps its length and order. A first pass takes the entries one by
 * one, records the first rule each one breaks and collects the accepted names. A second pass needs
 * that finished collection to find names that clash with another control's type stamp. Each
 * suppression is written into the entry and logged. The exact-integer checks can also be called on
 * their own.
 */
#include "framework/runtime_control_validation.h"

#include "logging/log_stream.h"

#include <QHash>
#include <QMetaType>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <optional>

namespace qvx {
namespace {

// This is 2^53 - 1. Up to this size a double holds every integer exactly; beyond it neighbouring
// integers start to share one double, so a value could change on its way through JSON.
constexpr long long largest_exact_json_integer = 9007199254740991LL;
constexpr int longest_name = 64;
const QString reserved_prefix = QStringLiteral("__");
// A control named "gain" reserves "gain__type" for its stored type; the second pass enforces this.
const QString type_stamp_suffix = QStringLiteral("__type");

const QRegularExpression& identifier_expression()
{
    // Compiled on first use and shared by later calls.
    static const QRegularExpression expression(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return expression;
}

bool is_signed_integer_type(int type)
{
    return type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Long ||
           type == QMetaType::Short || type == QMetaType::SChar || type == QMetaType::Char;
}

bool is_unsigned_integer_type(int type)
{
    return type == QMetaType::UInt || type == QMetaType::ULongLong || type == QMetaType::ULong ||
           type == QMetaType::UShort || type == QMetaType::UChar;
}

bool is_floating_type(int type)
{
    return type == QMetaType::Double || type == QMetaType::Float;
}

// Ignores case and surrounding spaces, so " TRUE " is true. Other words, such as "yes", give no
// value rather than false.
std::optional<bool> bool_from_text(const QString& text)
{
    const QString word = text.trimmed().toLower();
    if (word == QLatin1String("true") || word == QLatin1String("1"))
        return true;
    if (word == QLatin1String("false") || word == QLatin1String("0"))
        return false;
    return std::nullopt;
}

// A JSON null arrives as a variant that may be valid but null, so both tests are needed.
bool present(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// The value is passed by reference because a boolean given as text is replaced by a real bool. The
// other types are only checked and keep the form they came in. An unknown type is refused.
bool validate_default_value(const QString& type, QVariant& value)
{
    if (!present(value))
        return false;
    const int id = value.typeId();
    if (type == QLatin1String("bool")) {
        if (id == QMetaType::Bool)
            return true;
        if (id != QMetaType::QString)
            return false;
        const std::optional<bool> flag = bool_from_text(value.toString());
        if (!flag)
            return false;
        value = *flag;
        return true;
    }
    if (type == QLatin1String("integer"))
        return runtime_control_integer_variant_is_exact_json_integer(value);
    // Integers are accepted for a float, and so is text that parses as a number, such as "1.5",
    // which stays text. A bool is refused, because it belongs to none of the number groups.
    if (type == QLatin1String("float")) {
        if (is_floating_type(id) || is_signed_integer_type(id) || is_unsigned_integer_type(id))
            return true;
        bool ok = false;
        if (id == QMetaType::QString)
            value.toString().toDouble(&ok);
        return ok;
    }
    if (type == QLatin1String("string"))
        return id == QMetaType::QString;
    return false;
}

// A single string counts as a list of one option. Empty strings are dropped, so a list holding
// nothing else is treated as empty and the caller rejects the control.
QStringList enum_options(const QVariant& options)
{
    QStringList choices;
    if (options.typeId() == QMetaType::QString)
        choices.append(options.toString());
    else if (options.typeId() == QMetaType::QStringList)
        choices = options.toStringList();
    else
        for (const QVariant& option : options.toList())
            choices.append(option.toString());
    choices.removeAll(QString());
    return choices;
}

bool enum_default_matches(const QVariant& value, const QStringList& options)
{
    if (!present(value))
        return false;
    // Text has to equal an option exactly, including case. It is never read as an index, so "1"
    // matches only an option spelled "1".
    if (value.typeId() == QMetaType::QString)
        return options.contains(value.toString());
    bool ok = false;
    const long long index = value.toLongLong(&ok);
    // Any other value is taken as a zero-based index: with three options 0 to 2 pass, while 3 and
    // -1 fail.
    return ok && index >= 0 && index < options.size();
}

// Changes only the map passed in. Callers hold a copy of the list element and must assign it back.
void mark_suppressed(QVariantMap& declaration, const QString& reason)
{
    declaration.insert(QStringLiteral("__suppressed"), true);
    declaration.insert(QStringLiteral("__suppressed_reason"), reason);
}

void log_suppression(const QString& plugin_name, const QString& control_name, const QString& reason)
{
    qz_warning() << "Runtime control suppressed: plugin='" << plugin_name << "' name='" << control_name
                 << "' reason: " << reason;
}

// The first failing rule's reason; empty when the declaration passes the first pass.
QString first_pass_reason(QVariantMap& declaration, const QSet<QString>& init_parameter_names,
                          const QHash<QString, QString>& accepted)
{
    const QString name = declaration.value(QStringLiteral("name")).toString();
    const QString label = declaration.value(QStringLiteral("label")).toString();
    const QString type = declaration.value(QStringLiteral("type")).toString();
    if (name.trimmed().isEmpty())
        return QStringLiteral("missing 'name'");
    if (label.trimmed().isEmpty())
        return QStringLiteral("missing 'label'");
    if (type.trimmed().isEmpty())
        return QStringLiteral("missing 'type'");
    if (!declaration.contains(QStringLiteral("default_value")))
        return QStringLiteral("missing 'default_value'");
    if (name.size() > longest_name || !identifier_expression().match(name).hasMatch())
        return QStringLiteral(
                   "name '%1' is not a valid identifier (regex [A-Za-z_][A-Za-z0-9_]*, max %2 chars)")
            .arg(name, QString::number(longest_name));
    // Needs its own test because the identifier pattern allows leading underscores, so "__x" gets
    // this far.
    if (name.startsWith(reserved_prefix))
        return QStringLiteral("name '%1' uses reserved prefix '%2'").arg(name, reserved_prefix);
    // The list of types below would refuse these two as well; testing them first gives a reason
    // that says they are meant for init parameters.
    if (type == QLatin1String("path") || type == QLatin1String("file"))
        return QStringLiteral("type '%1' is not allowed as a runtime control (init-only)").arg(type);
    static const QStringList types{QStringLiteral("bool"), QStringLiteral("integer"), QStringLiteral("float"),
                                   QStringLiteral("string"), QStringLiteral("enum")};
    // The comparison is exact, so "Bool" is refused.
    if (!types.contains(type))
        return QStringLiteral("type '%1' is not one of {bool, integer, float, string, enum}").arg(type);
    if (init_parameter_names.contains(name))
        return QStringLiteral("name '%1' collides with an init parameter").arg(name);
    // Keys are case-folded while the stored value keeps the original spelling. After "Speed" is
    // accepted, "speed" is refused and the message names "Speed".
    const auto earlier = accepted.constFind(name.toCaseFolded());
    if (earlier != accepted.cend())
        return QStringLiteral("name '%1' duplicates runtime control '%2' (names are case-insensitive); "
                              "rename this control")
            .arg(name, *earlier);
    QVariant value = declaration.value(QStringLiteral("default_value"));
    // An enum leaves through this branch: its default is checked against the options, as text or
    // index, and the declaration is not changed.
    if (type == QLatin1String("enum")) {
        const QStringList options = enum_options(declaration.value(QStringLiteral("options")));
        if (options.isEmpty())
            return QStringLiteral("enum entry has empty 'options' array");
        if (!enum_default_matches(value, options))
            return QStringLiteral("enum default_value '%1' does not match any option").arg(value.toString());
        return QString();
    }
    if (!validate_default_value(type, value))
        return type == QLatin1String("integer")
                   ? QStringLiteral("default_value is not an integer in the exact JSON integer range")
                   : QStringLiteral("default_value is not compatible with type '%1'").arg(type);
    // Writes back the possibly converted value, so a bool control declared with "1" carries true
    // from here on.
    declaration.insert(QStringLiteral("default_value"), value);
    return QString();
}

// Runs after all names are known, because the clashing control may come before its owner. With
// "gain__type" first and "gain" second, the first pass accepts both; here the six-character suffix
// is cut off, "gain" is found and "gain__type" is suppressed.
void reject_type_stamp_names(QVariantList& controls, const QHash<QString, QString>& accepted,
                             const QString& plugin_name)
{
    for (QVariant& element : controls) {
        QVariantMap declaration = element.toMap();
        // Entries already suppressed keep their first reason and are not logged twice.
        if (declaration.value(QStringLiteral("__suppressed")).toBool())
            continue;
        const QString name = declaration.value(QStringLiteral("name")).toString();
        if (!name.endsWith(type_stamp_suffix, Qt::CaseInsensitive))
            continue;
        const auto owner = accepted.constFind(name.chopped(type_stamp_suffix.size()).toCaseFolded());
        // The suffix alone is no offence: without an accepted control of the shorter name it stays
        // allowed.
        if (owner == accepted.cend())
            continue;
        const QString reason = QStringLiteral("name '%1' is reserved for the persisted type stamp of runtime "
                                              "control '%2'; rename this control")
                                   .arg(name, *owner);
        mark_suppressed(declaration, reason);
        log_suppression(plugin_name, name, reason);
        element = declaration;
    }
}

}

bool runtime_control_integer_is_exact_json_integer(long long value)
{
    return value >= -largest_exact_json_integer && value <= largest_exact_json_integer;
}

bool runtime_control_integer_is_exact_json_integer(unsigned long long value)
{
    // An unsigned value needs only the upper bound. The limit is cast so that both sides of the
    // comparison are unsigned.
    return value <= static_cast<unsigned long long>(largest_exact_json_integer);
}

bool runtime_control_integer_variant_is_exact_json_integer(const QVariant& value)
{
    if (!present(value))
        return false;
    const int id = value.typeId();
    // An int has 32 bits on Qt's platforms and so always lies within the limit.
    if (id == QMetaType::Int)
        return true;
    if (is_signed_integer_type(id))
        return runtime_control_integer_is_exact_json_integer(value.toLongLong());
    if (is_unsigned_integer_type(id))
        return runtime_control_integer_is_exact_json_integer(value.toULongLong());
    if (is_floating_type(id)) {
        const double number = value.toDouble();
        // A floating value passes only when it is finite and has no fraction: 3.0 is accepted,
        // while 3.5, infinity and NaN are not.
        return std::isfinite(number) && std::trunc(number) == number &&
               std::fabs(number) <= double(largest_exact_json_integer);
    }
    if (id == QMetaType::QString) {
        bool ok = false;
        // Base 10 is fixed, so "42" passes and "0x10" does not. Text too large for a long long
        // makes ok false instead of wrapping.
        const long long number = value.toString().toLongLong(&ok, 10);
        return ok && runtime_control_integer_is_exact_json_integer(number);
    }
    return false;
}

// Returns true however many controls are suppressed, so callers must look at the "__suppressed"
// entry of each control.
bool validate_runtime_controls(QVariantList& controls, const QSet<QString>& init_parameter_names,
                               const QString& plugin_name)
{
    // Maps the case-folded name to its original spelling, and serves both the duplicate check and
    // the second pass.
    QHash<QString, QString> accepted;
    for (QVariant& element : controls) {
        if (element.typeId() != QMetaType::QVariantMap) {
            // Stands in for an entry that is not an object, so that later code finds a map with a
            // name, label and type at every position.
            QVariantMap placeholder{{QStringLiteral("name"), QStringLiteral("(unnamed)")},
                                    {QStringLiteral("label"), QStringLiteral("(invalid entry)")},
                                    {QStringLiteral("type"), QStringLiteral("string")}};
            const QString reason = QStringLiteral("entry is not a JSON object");
            mark_suppressed(placeholder, reason);
            log_suppression(plugin_name, QStringLiteral("(unnamed)"), reason);
            element = placeholder;
            continue;
        }
        QVariantMap declaration = element.toMap();
        const QString reason = first_pass_reason(declaration, init_parameter_names, accepted);
        const QString name = declaration.value(QStringLiteral("name")).toString();
        if (reason.isEmpty()) {
            // Only accepted names are recorded, so a control suppressed in this pass does not
            // block a later one with the same name. Among valid duplicates the first in the list
            // wins.
            accepted.insert(name.toCaseFolded(), name);
        } else {
            mark_suppressed(declaration, reason);
            log_suppression(plugin_name, name.trimmed().isEmpty() ? QStringLiteral("(unnamed)") : name,
                            reason);
        }
        // toMap gave a copy, so the converted default value or the suppression marks reach the
        // list only through this assignment.
        element = declaration;
    }
    reject_type_stamp_names(controls, accepted, plugin_name);
    return true;
}

}
