/*
 * Reads the argument list once from left to right into Demo_options. Flags stand alone, other
 * options take the next argument as their value, and --call takes one more. Options the parser
 * does not know are kept for the scenario, so only the checks after the loop can tell whether they
 * were allowed. The first failure ends the parse, and what earlier arguments set stays in the
 * options.
 */
#include "tests/support/shell_demo/demo_options.h"

#include <QRegularExpression>

namespace sorvane::test {
namespace {

// "800x600" gives 800 by 600. A number too large for int converts to 0 and so fails the check for
// positive sides.
bool parse_size(const QString& text, QSize* size)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+)x(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    *size = QSize(match.captured(1).toInt(), match.captured(2).toInt());
    return size->width() > 0 && size->height() > 0;
}

// "10, 20.5" gives 10 and 20.5, as spaces around each part are trimmed. "10," fails because an
// empty part is no number.
bool parse_point(const QString& text, double* x, double* y)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 2)
        return false;
    bool x_ok = false;
    bool y_ok = false;
    *x = parts[0].trimmed().toDouble(&x_ok);
    *y = parts[1].trimmed().toDouble(&y_ok);
    return x_ok && y_ok;
}

// The result is false in every case, so that a caller can set the reason and return in one
// statement; a null reason is allowed.
bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

}

bool parse_demo_options(const QStringList& arguments, Demo_options* options, QString* reason)
{
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& name = arguments[i];
        // --report only names what the program always does: print the settled report.
        if (name == QLatin1String("--report")) {
            continue;
        }
        if (name == QLatin1String("--dark")) {
            options->dark = true;
            continue;
        }
        if (name == QLatin1String("--dump")) {
            options->dump = true;
            continue;
        }
        // The length check refuses a bare "--", which would leave an empty option name.
        if (!name.startsWith(QLatin1String("--")) || name.size() < 3)
            return fail(reason, QStringLiteral("unknown argument: %1").arg(name));
        if (i + 1 >= arguments.size())
            return fail(reason, QStringLiteral("%1 needs a value").arg(name));
        // The value is taken as it stands, even when it looks like an option: "--scenario --dark"
        // asks for a scenario named "--dark". The index moves on, so the value is not read again
        // as a name.
        const QString value = arguments[++i];
        const bool known = name == QLatin1String("--scenario") || name == QLatin1String("--size") ||
                           name == QLatin1String("--hover") || name == QLatin1String("--pixel") ||
                           name == QLatin1String("--grab") || name == QLatin1String("--call") ||
                           name == QLatin1String("--ops");
        if (!known) {
            // "--profile out" is kept as "profile" with the value "out"; when an option is
            // repeated, the last value wins.
            options->scenario_options.insert(name.mid(2), value);
            continue;
        }
        double x = 0;
        double y = 0;
        if (name == QLatin1String("--scenario")) {
            options->scenario = value;
        } else if (name == QLatin1String("--size")) {
            QSize size;
            if (!parse_size(value, &size))
                return fail(reason, QStringLiteral("--size takes WxH: %1").arg(value));
            options->size = size;
        } else if (name == QLatin1String("--hover")) {
            if (!parse_point(value, &x, &y))
                return fail(reason, QStringLiteral("--hover takes X,Y: %1").arg(value));
            options->hover = QPointF(x, y);
        } else if (name == QLatin1String("--pixel")) {
            // "12.5,3" is refused because 12.5 differs from its whole part 12, while "12.0,3"
            // passes.
            if (!parse_point(value, &x, &y) || x != int(x) || y != int(y) || x < 0 || y < 0)
                return fail(reason, QStringLiteral("--pixel takes whole device pixels X,Y: %1").arg(value));
            // Repeated --pixel options add up, in the order given, where a repeated --size or
            // --hover replaces the earlier one.
            options->pixels.emplace_back(int(x), int(y));
        } else if (name == QLatin1String("--grab")) {
            options->grab_path = value;
        } else if (name == QLatin1String("--ops")) {
            options->ops = value;
        } else {
            // The first dot splits the name: "Layout.fit" gives target "Layout" and function
            // "fit". No dot, ".fit" and "Layout." are refused, as one half would be missing.
            const qsizetype dot = value.indexOf(QLatin1Char('.'));
            if (dot <= 0 || dot == value.size() - 1)
                return fail(reason, QStringLiteral("--call takes LIB.FUNCTION: %1").arg(value));
            if (i + 1 >= arguments.size())
                return fail(reason, QStringLiteral("--call needs a JSON array of arguments"));
            options->call_target = value.left(dot);
            options->call_function = value.mid(dot + 1);
            // The second value of --call; moving the index past it keeps the JSON text from being
            // read as an option.
            options->call_arguments = arguments[++i];
        }
    }
    // The two are equal when both are missing or both are given, so this one test refuses either
    // case.
    if (options->scenario.isEmpty() == options->call_target.isEmpty())
        return fail(reason,
                    QStringLiteral("give either --scenario NAME or --call LIB.FUNCTION 'JSON array'"));
    // With --call no scenario reads the extra options, so a mistyped name is reported here. The
    // map is sorted, so with several the first in key order is named, not the first typed.
    if (!options->call_target.isEmpty() && !options->scenario_options.isEmpty())
        return fail(reason, QStringLiteral("unknown argument: --%1").arg(options->scenario_options.firstKey()));
    return true;
}

}
