/*
 * Opens one document in a text panel window and drives that window with the steps from the command
 * line. main takes out the profile options first, splits the rest into keybindings, file and
 * steps, and passes the framework the program name alone. run depends on its order: document
 * observation, the framework around the QML window, an active window, an opened file, then the
 * probe. What the event loop returns becomes the exit code.
 */
#include "framework/profile_paths.h"
#include "framework/profile_settings.h"
#include "framework/qvx_app_startup.h"
#include "framework/qvx_manager_base.h"
#include "logging/fatal_diagnostics.h"
#include "tests/e2e/probe_steps.h"
#include "text/qvx_text_document_manager.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace {

// A root manager with nothing of its own to start or stop: the framework's text machinery only.
class Probe_manager : public QVX_manager_base {
public:
    using QVX_manager_base::QVX_manager_base;

    void prepare_for_exit() override {}

protected:
    void bootstrap_impl() override {}
};

struct Probe_arguments {
    // Empty when the option is not given; run then leaves the stored keybindings as they are.
    QString keybindings;
    QString file;
    QStringList steps;
};

// Keeps a wrong command line apart from the 1 returned when starting up fails.
constexpr int exit_usage = 2;

// The first argument that is not --keybindings= becomes the file, made absolute, and whatever
// follows it is a step. "--keybindings=S a.txt wait" gives the keybindings S, the file a.txt and
// the step "wait"; the same option after the file would be taken as a step. The profile options
// have to be gone by now, since an unknown leading option would pass for the file.
std::optional<Probe_arguments> probe_arguments(int argc, char** argv)
{
    Probe_arguments arguments;
    const QString keybindings_option = QStringLiteral("--keybindings=");
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument.startsWith(keybindings_option) && arguments.file.isEmpty())
            arguments.keybindings = argument.mid(keybindings_option.size());
        else if (arguments.file.isEmpty())
            arguments.file = QFileInfo(argument).absoluteFilePath();
        else
            arguments.steps.append(argument);
    }
    if (arguments.file.isEmpty())
        return std::nullopt;
    return arguments;
}

bool open_file(QVX_manager_base& manager, const QString& path)
{
    bool finished = false;
    bool opened = false;
    QString request_id;
    QObject::connect(&manager, &QVX_manager_base::text_document_open_ready,
                     [&](const QString& id, const QVariantMap& result) {
                         // The reply is matched by id, so one that belongs to another request
                         // cannot end the wait.
                         if (id != request_id)
                             return;
                         finished = true;
                         opened = result.value(QStringLiteral("success")).toBool() ||
                                  result.value(QStringLiteral("ok")).toBool();
                     });
    const QVariantMap answer = manager.request_text_document_open(path);
    request_id = answer.value(QStringLiteral("request_id")).toString();
    // A refused request, or one without an id to match, fails at once instead of using up the 30
    // seconds.
    if (!answer.value(QStringLiteral("accepted")).toBool() || request_id.isEmpty())
        return false;
    // Runs the event loop until the reply is in; false both when the time runs out and when the
    // reply reports a failure.
    return QTest::qWaitFor([&] { return finished; }, 30000) && opened;
}

// The current view is presented and no save or reload waits for its reply.
sorvane::probe::Idle_watch panel_idle_watch(QQuickWindow& window, QVX_manager_base& manager)
{
    sorvane::probe::Idle_watch watch;
    // The QPointer turns null when the window is destroyed, so a late call answers "not idle"
    // instead of reaching a dead object.
    watch.idle = [window = QPointer<QQuickWindow>(&window)] {
        QVariant settled;
        // "settled" is looked up by name at run time. If the window has no such function the call
        // fails, and the panel counts as busy.
        return window && QMetaObject::invokeMethod(window, "settled", Q_RETURN_ARG(QVariant, settled)) &&
               settled.toBool();
    };
    watch.watch = [&window, &manager](QObject* receiver, std::function<void()> check) {
        // Queued, so check runs from the receiver's event loop after the emitting code has
        // returned; frameSwapped may come from the render thread.
        return QList<QMetaObject::Connection>{
            QObject::connect(&window, &QQuickWindow::activeFocusItemChanged, receiver, check,
                             Qt::QueuedConnection),
            QObject::connect(&window, &QQuickWindow::frameSwapped, receiver, check, Qt::QueuedConnection),
            QObject::connect(&manager, &QVX_manager_base::text_view_save_ready, receiver, check,
                             Qt::QueuedConnection),
            QObject::connect(&manager, &QVX_manager_base::text_view_reload_ready, receiver, check,
                             Qt::QueuedConnection)};
    };
    watch.name = QStringLiteral("the text panel");
    return watch;
}

int run(QApplication* application, QQmlApplicationEngine* engine, const sorvane::Profile_paths& paths,
        const Probe_arguments& arguments)
{
    const QSettings settings =
        sorvane::make_profile_settings(QStringLiteral("Brannoway"), QStringLiteral("Sorvane"));
    auto* manager = new Probe_manager();
    QString reason;
    if (!manager->start_document_observation(settings, paths.recovery_draft_directory(), &reason)) {
        if (!reason.isEmpty())
            std::fprintf(stderr, "sorvane_text_panel_probe: document observation failed: %s\n", qPrintable(reason));
        // The manager has no parent yet, so it is deleted by hand; after setParent the engine
        // deletes it.
        delete manager;
        return 1;
    }
    manager->setParent(engine);
    qvx_pre_load_init(engine, application, manager);
    engine->load(QUrl(QStringLiteral("qrc:/sorvane_text_panel_probe/text_panel_probe_window.qml")));
    if (qvx_post_load_init(engine, application, manager, true, false) != qvx_post_load_done)
        return 1;
    // After the bootstrap, which loads the stored interface state; the choice is stored in the profile.
    if (!arguments.keybindings.isEmpty())
        manager->set_editor_keybindings(arguments.keybindings);
    auto* window = qobject_cast<QQuickWindow*>(engine->rootObjects().value(0));
    if (!window)
        return 1;
    window->show();
    window->requestActivate();
    // Keys reach only the active window.
    if (!QTest::qWaitForWindowActive(window) || !open_file(*manager, arguments.file)) {
        std::fprintf(stderr, "sorvane_text_panel_probe: could not open %s\n", qPrintable(arguments.file));
        return 1;
    }
    auto* probe =
        new sorvane::probe::Ui_probe(window, panel_idle_watch(*window, *manager), arguments.steps, engine);
    probe->start();
    // The probe starts with the next frame.
    window->update();
    return QApplication::exec();
}

}

// sorvane_text_panel_probe --user-data-dir=DIR [--keybindings=S] FILE STEP...
int main(int argc, char** argv)
{
    QString error;
    const std::optional<sorvane::Profile_command_line> command_line =
        sorvane::take_profile_command_line(argc, argv, &error);
    if (!command_line) {
        qvx_emit_fatal_diagnostic(error.toStdString());
        return 1;
    }
    const std::optional<Probe_arguments> arguments = probe_arguments(argc, argv);
    if (!arguments) {
        std::fputs("usage: sorvane_text_panel_probe --user-data-dir=DIR [--keybindings=S] FILE STEP...\n",
                   stderr);
        return exit_usage;
    }
    // runtime_identity receives a bare pointer into these bytes, so the array needs a name and
    // must stay unchanged while the options are in use.
    const QByteArray identity = command_line->paths().qvx_persistent_subdir().toUtf8();
    QVX_app_options options;
    options.application_name = "Sorvane Text Panel Probe";
    options.runtime_identity = identity.constData();
    options.qt_startup.quick_controls_style = QStringLiteral("Basic");
    // The probe's own arguments stay away from the framework's parser.
    int framework_argc = 1;
    const QVX_app_init_result started = qvx_app_init(framework_argc, argv, options);
    if (!started.application || !started.engine) {
        delete started.engine;
        delete started.application;
        return 1;
    }
    const int status = run(started.application, started.engine, command_line->paths(), *arguments);
    // The engine goes first, and the manager with it, while the application object they run under
    // still exists.
    delete started.engine;
    delete started.application;
    return status;
}
