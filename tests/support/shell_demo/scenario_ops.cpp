/*
 * Runs a JSON list of calls against a loaded scenario and collects what they return. The list is
 * parsed once; then, entry by entry, the function is looked up on the scenario's op_target, its
 * arguments are turned from JSON into script values, and the call goes through a try/catch on the
 * script side. A failure at any of these stages ends the run, so operations before it have already
 * taken effect and those after it have not. Nothing here waits for the scenario to settle; that is
 * left to the caller.
 */
#include "tests/support/shell_demo/scenario_ops.h"

#include <QJSValue>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QQmlEngine>
#include <QQuickItem>

namespace sorvane::test {
namespace {

const QString point_prefix = QStringLiteral("@point:");

bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

// Calls a function so that anything it throws, an Error or a bare value, comes back as a reason.
class Guarded_call {
public:
    // The wrapper is evaluated once per guard. It turns a throw into an ordinary object with ok
    // false, so a thrown string is told apart from a function that merely returns one.
    explicit Guarded_call(QQmlEngine& engine)
        : engine_(engine),
          guard_(engine.evaluate(QStringLiteral(
              "(function (f, self, args) {"
              "  try { return { ok: true, value: f.apply(self, args) }; }"
              "  catch (error) { return { ok: false, error: String(error) }; } })")))
    {
    }

    bool call(const QJSValue& function, const QJSValue& self, const QJSValueList& arguments, QJSValue* result,
              QString* reason) const
    {
        // apply() takes its arguments as one script array, so the list is packed into one, index
        // for index.
        QJSValue packed = engine_.newArray(quint32(arguments.size()));
        for (qsizetype i = 0; i < arguments.size(); ++i)
            packed.setProperty(quint32(i), arguments[i]);
        const QJSValue outcome = guard_.call({function, self, packed});
        // An error object from the guard call itself has no ok property, so it reads as false here
        // too, and its own text becomes the reason.
        if (!outcome.property(QStringLiteral("ok")).toBool())
            return fail(reason, outcome.isError() ? outcome.toString()
                                                  : outcome.property(QStringLiteral("error")).toString());
        *result = outcome.property(QStringLiteral("value"));
        return true;
    }

private:
    QQmlEngine& engine_;
    QJSValue guard_;
};

// The text after the prefix must be exactly two numbers: "@point:12, 7.5" gives (12, 7.5) because
// spaces are trimmed, while "@point:1,2,3" has three parts and leaves both flags false. After a
// failure *point may hold a half-read value, so the result must be tested first.
bool resolve_point(const QString& text, QPointF* point)
{
    const QStringList parts = text.mid(point_prefix.size()).split(QLatin1Char(','));
    bool x_ok = false;
    bool y_ok = false;
    if (parts.size() == 2)
        *point = QPointF(parts[0].trimmed().toDouble(&x_ok), parts[1].trimmed().toDouble(&y_ok));
    return x_ok && y_ok;
}

// Turns JSON arguments into script values, recursing through arrays and objects so that nested
// references are resolved as well. It keeps references to the engine and the guard, which must
// outlive it.
class Op_resolver {
public:
    Op_resolver(QQmlEngine& engine, const QJSValue& scenario, const Guarded_call& guarded)
        : engine_(engine), scenario_(scenario), guarded_(guarded)
    {
    }

    bool resolve(const QJsonValue& value, QJSValue* resolved, QString* reason)
    {
        if (value.isArray())
            return resolve_array(value.toArray(), resolved, reason);
        if (value.isObject())
            return resolve_object(value.toObject(), resolved, reason);
        // A leading '@' always marks a reference, so such a string is not handed to the function
        // as it stands. Object keys are not looked at this way.
        if (value.isString() && value.toString().startsWith(QLatin1Char('@')))
            return resolve_reference(value.toString(), resolved, reason);
        *resolved = engine_.toScriptValue(value.toVariant());
        return true;
    }

private:
    bool resolve_array(const QJsonArray& array, QJSValue* resolved, QString* reason)
    {
        QJSValue out = engine_.newArray(quint32(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJSValue element;
            if (!resolve(array[i], &element, reason))
                return false;
            out.setProperty(quint32(i), element);
        }
        *resolved = out;
        return true;
    }

    bool resolve_object(const QJsonObject& object, QJSValue* resolved, QString* reason)
    {
        QJSValue out = engine_.newObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QJSValue member;
            if (!resolve(it.value(), &member, reason))
                return false;
            out.setProperty(it.key(), member);
        }
        *resolved = out;
        return true;
    }

    bool resolve_reference(const QString& text, QJSValue* resolved, QString* reason)
    {
        if (text.startsWith(point_prefix)) {
            QPointF point;
            if (!resolve_point(text, &point))
                return fail(reason, QStringLiteral("%1 is not @point:X,Y").arg(text));
            *resolved = engine_.toScriptValue(point);
            return true;
        }
        QJSValue resolve_function = scenario_.property(QStringLiteral("resolve_reference"));
        if (!resolve_function.isCallable())
            return fail(reason, QStringLiteral("the scenario resolves no references such as %1").arg(text));
        return guarded_.call(resolve_function, scenario_, {QJSValue(text)}, resolved, reason);
    }

    QQmlEngine& engine_;
    QJSValue scenario_;
    const Guarded_call& guarded_;
};

QJsonValue result_of(const QJSValue& value)
{
    if (value.isUndefined() || value.isNull())
        return QJsonValue::Null;
    // An object is reported by its objectName; one that has been destroyed yields a null pointer
    // and is reported as null.
    if (value.isQObject())
        return value.toQObject() ? QJsonValue(value.toQObject()->objectName()) : QJsonValue::Null;
    return QJsonValue::fromVariant(value.toVariant());
}

}

bool apply_scenario_ops(QQmlEngine& engine, QQuickItem* root, const QString& ops_json, QJsonArray* results,
                        QString* reason)
{
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(ops_json.toUtf8(), &parse_error);
    if (!document.isArray())
        return fail(reason, QStringLiteral("--ops takes a JSON array of [\"function\", arg...]: %1")
                                .arg(parse_error.errorString()));
    // Keeps the engine's garbage collector from deleting the root item through the script wrapper
    // made on the next line.
    QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
    const QJSValue scenario = engine.newQObject(root);
    const QJSValue target = scenario.property(QStringLiteral("op_target"));
    if (!target.isObject())
        return fail(reason, QStringLiteral("the scenario declares no op_target"));
    const Guarded_call guarded(engine);
    Op_resolver resolver(engine, scenario, guarded);
    for (const QJsonValue& op : document.array()) {
        // toArray() gives an empty array for an entry that is not an array, so the check below
        // catches that case too.
        const QJsonArray call = op.toArray();
        if (call.isEmpty() || !call[0].isString())
            return fail(reason, QStringLiteral("an operation is [\"function\", arg...]: %1")
                                    .arg(QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact))));
        const QString name = call[0].toString();
        QJSValue function = target.property(name);
        if (!function.isCallable())
            return fail(reason, QStringLiteral("op_target has no function %1").arg(name));
        QJSValueList arguments;
        for (qsizetype i = 1; i < call.size(); ++i) {
            QJSValue argument;
            if (!resolver.resolve(call[i], &argument, reason))
                return false;
            arguments.append(argument);
        }
        QJSValue result;
        if (!guarded.call(function, target, arguments, &result, reason))
            return false;
        // Appended in step with the operations: if the array came in empty, results[i] belongs to
        // operation i.
        results->append(result_of(result));
    }
    return true;
}

}
