/*
 * Calls one function of a script library or QML type by name and prints what it returns. run_call
 * parses the arguments, looks up the target in the JSON resource, generates a little QML source
 * that makes the target reachable, creates that object and calls the function through the engine.
 * Whatever fails before the call goes to stderr with status 2; an error that comes out of the call
 * itself gives status 1.
 */
#include "tests/support/shell_demo/call_target_run.h"

#include "tests/support/shell_demo/demo_options.h"

#include <QFile>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>

#include <cstdio>
#include <memory>

namespace sorvane::test {
namespace {

constexpr int status_thrown = 1;
constexpr int status_unusable = 2;

int unusable(const QString& reason)
{
    std::fprintf(stderr, "%s\n", qPrintable(reason));
    return status_unusable;
}

bool read_target(const QString& name, QJsonObject* target, QString* reason)
{
    QFile file(QStringLiteral(":/shell_demo/call_targets.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("call_targets.json is missing");
        return false;
    }
    // Text that is no valid JSON gives an empty object here, so it is reported like an unknown
    // target name.
    const QJsonValue entry = QJsonDocument::fromJson(file.readAll()).object().value(name);
    if (!entry.isObject()) {
        *reason = QStringLiteral("no call target %1 in call_targets.json").arg(name);
        return false;
    }
    *target = entry.toObject();
    return true;
}

// A script library is reached through a small object that imports it under a name; a type is created as is.
QString instance_source(const QJsonObject& target, QString* reason)
{
    const QString js = target.value(QStringLiteral("js")).toString();
    if (!js.isEmpty()) {
        // The import name is visible only to code inside this document, so the object carries a
        // function that looks up members of the library for the C++ side.
        return QStringLiteral("import QtQml\nimport \"%1\" as Target\n"
                              "QtObject { function target_function(name) { return Target[name] } }\n")
            .arg(js);
    }
    // "QtQuick 2.15 Item" becomes "import QtQuick 2.15" and "Item {}". An entry with more or fewer
    // than three parts yields an empty source, which the caller takes as failure.
    const QStringList type = target.value(QStringLiteral("type")).toString().split(QLatin1Char(' '));
    if (type.size() == 3)
        return QStringLiteral("import %1 %2\n%3 {}\n").arg(type[0], type[1], type[2]);
    *reason = QStringLiteral("a call target names {\"js\": URL} or {\"type\": \"Module Major.Minor Type\"}");
    return QString();
}

// For a library the wrapper object is asked for the function; for a type the method is a property
// of the instance. An unknown name gives undefined, which run_call rejects as not callable.
QJSValue target_function(QQmlEngine& engine, const QJsonObject& target, QObject* instance,
                         const QString& name)
{
    const QJSValue object = engine.toScriptValue(instance);
    if (target.contains(QStringLiteral("js")))
        return object.property(QStringLiteral("target_function")).callWithInstance(object, {name});
    return object.property(name);
}

void print_json_line(QQmlEngine& engine, const QJSValue& value)
{
    const QJSValue text = engine.globalObject()
                              .property(QStringLiteral("JSON"))
                              .property(QStringLiteral("stringify"))
                              .call({value});
    // JSON.stringify gives undefined, not a string, for a function without a return value; the
    // line then reads null and stays valid JSON.
    std::fprintf(stdout, "%s\n", text.isString() ? qPrintable(text.toString()) : "null");
    std::fflush(stdout);
}

}

int run_call(QQmlEngine& engine, const Demo_options& options)
{
    QJsonParseError parse_error;
    // The array's elements become the parameters in order: [3, "a"] calls the function with 3 and
    // "a".
    const QJsonDocument arguments = QJsonDocument::fromJson(options.call_arguments.toUtf8(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !arguments.isArray())
        return unusable(
            QStringLiteral("the call's arguments are not a JSON array: %1").arg(options.call_arguments));

    QString reason;
    QJsonObject target;
    if (!read_target(options.call_target, &target, &reason))
        return unusable(reason);
    const QString source = instance_source(target, &reason);
    if (source.isEmpty())
        return unusable(reason);

    QQmlComponent component(&engine);
    // The URL is the base for relative imports in the generated source and the file name in its
    // error messages.
    component.setData(source.toUtf8(), QUrl(QStringLiteral("qrc:/shell_demo/call_target.qml")));
    const std::unique_ptr<QObject> instance(component.create());
    if (!instance)
        return unusable(component.errorString() +
                        QStringLiteral("call target %1 could not be created").arg(options.call_target));

    // Checked before the call, so that a misspelt function name ends as an unusable call and not
    // as a thrown error.
    QJSValue function = target_function(engine, target, instance.get(), options.call_function);
    if (!function.isCallable())
        return unusable(
            QStringLiteral("%1 has no function %2").arg(options.call_target, options.call_function));

    QJSValueList values;
    for (const QJsonValue& argument : arguments.array())
        values.append(engine.toScriptValue(argument));
    // A type's method needs its object as "this"; a library function is called without one.
    const QJSValue result = target.contains(QStringLiteral("js"))
                                ? function.call(values)
                                : function.callWithInstance(engine.toScriptValue(instance.get()), values);
    // An exception does not cross into C++: the engine hands the thrown Error back as the call's
    // result.
    if (result.isError()) {
        std::fprintf(stderr, "%s\n", qPrintable(result.toString()));
        return status_thrown;
    }
    print_json_line(engine, result);
    return 0;
}

}
