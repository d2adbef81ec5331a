// session-defaults [--overrides JSON_LIST]: a HostedWorkerSession {} made by a QML engine from the types the
// application registers before it loads its QML; its properties by name as QML reads them, and with
// --overrides, after the list was written, also "override_notifies" and "override_warnings".

#include "framework/qvx_app_startup.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "logging/qvx_logger.h"
#include "probe_commands.h"
#include "probe_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>

#include <cstring>
#include <memory>
#include <optional>

namespace qvx::hosted_worker_probe {

namespace {

// Log entries are counted by searching their text for this string, so it has to stay identical to
// the wording the session logs; a reworded message would simply count as 0.
const QString invalid_override_warning = QStringLiteral("Ignoring invalid hosted worker environment override:");

// No arguments succeed and leave *overrides unset, which the caller tells apart from an empty
// list: [] is still written to the session. On false, *overrides is untouched.
bool read_overrides(int argc, char** argv, std::optional<QStringList>* overrides)
{
    if (argc == 0)
        return true;
    if (argc != 2 || std::strcmp(argv[0], "--overrides") != 0)
        return false;
    // Text that is not JSON yields a null document, so the array check catches parse errors as
    // well as a value like {}.
    const QJsonDocument list = QJsonDocument::fromJson(argv[1]);
    if (!list.isArray())
        return false;
    QStringList entries;
    for (const QJsonValue& entry : list.array()) {
        if (!entry.isString())
            return false;
        entries.append(entry.toString());
    }
    *overrides = entries;
    return true;
}

}

int run_session_defaults_command(int argc, char** argv)
{
    std::optional<QStringList> overrides;
    if (!read_overrides(argc, argv, &overrides))
        return fail(QStringLiteral("session-defaults takes only --overrides JSON_LIST (a list of strings)"));
    // The import in the component's source resolves against these registrations, so they come
    // before setData().
    qvx_register_pre_load_qml_types();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QVX_Framework 1.0\nHostedWorkerSession {}\n", QUrl());
    const std::unique_ptr<QObject> session(component.create());
    if (!session)
        return fail(component.errorString());
    QJsonObject answer;
    if (overrides) {
        int notifies = 0;
        int warnings = 0;
        QObject::connect(qobject_cast<QVX_Hosted_worker_session*>(session.get()),
                         &QVX_Hosted_worker_session::host_environment_overrides_changed, [&notifies] { ++notifies; });
        // The direct connection counts at the moment an entry is recorded. A queued one would need
        // an event loop, which this command does not run.
        const QMetaObject::Connection log = QObject::connect(
            QVX_logger::instance(), &QVX_logger::entry_recorded, session.get(),
            [&warnings](const Log_entry& entry) { warnings += entry.text.contains(invalid_override_warning); },
            Qt::DirectConnection);
        session->setProperty("host_environment_overrides", *overrides);
        QObject::disconnect(log);
        answer.insert(QStringLiteral("override_notifies"), notifies);
        answer.insert(QStringLiteral("override_warnings"), warnings);
    }
    const QMetaObject* meta = session->metaObject();
    // Starting at propertyOffset() leaves out inherited properties such as objectName.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QString name = QString::fromLatin1(meta->property(index).name());
        // With the session as scope object, its bare property name is a complete QML expression.
        QQmlExpression read(engine.contextForObject(session.get()), session.get(), name);
        answer.insert(name, QJsonValue::fromVariant(read.evaluate()));
    }
    print_json(answer);
    return 0;
}

}
