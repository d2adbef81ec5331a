/*
 * Runs one git log command from the command line and reports through its output and exit status.
 * main parses the arguments, connects a handler for the command's outcome, asks for the scope and
 * enters the event loop. Once the scope is configured, its handler starts the command's request,
 * and the outcome handler prints the result and quits. The exit status is 0 for success, 1 for a
 * failure and 2 for wrong usage.
 */
#include "app/git_log_results.h"
#include "app/sorvane_git_log_manager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>

#include <cstdio>
#include <functional>
#include <optional>

// Drives the git log manager headless and prints each result map as one JSON line.
namespace {

// Returns the exit status for wrong arguments, kept apart from the 1 of a failed command.
int usage()
{
    std::fputs("usage: git_log_probe scope PATH\n"
               "       git_log_probe branches PATH\n"
               "       git_log_probe commits PATH [--branch B] [--text T]\n"
               "       git_log_probe details PATH OID\n"
               "       git_log_probe diff PATH OID FILE\n",
               stderr);
    return 2;
}

void print_line(const QVariantMap& result)
{
    const QByteArray json = QJsonDocument(QJsonObject::fromVariantMap(result)).toJson(QJsonDocument::Compact);
    std::fwrite(json.constData(), 1, static_cast<size_t>(json.size()), stdout);
    std::fputc('\n', stdout);
    // Flushed line by line, so a program reading from a pipe gets each result as it happens.
    std::fflush(stdout);
}

// What the manager published, or the error it reported.
QVariantMap published(const Sorvane_git_log_manager& manager, const QVariantMap& payload)
{
    // A standing error takes precedence over the payload. error_text is only a message, so the map
    // has no error_code.
    if (!manager.error_text().isEmpty())
        return sorvane::git_log::error_result(manager.error_text());
    return sorvane::git_log::ok_result(payload);
}

// Fields that a command does not use stay empty.
struct Probe_command {
    QString name;
    QString path;
    QString branch;
    QString text;
    QString oid;
    QString file;
};

std::optional<Probe_command> parse(const QStringList& arguments)
{
    // Program name, command and path make three, so rest begins at index 3.
    if (arguments.size() < 3)
        return std::nullopt;
    Probe_command command{arguments.at(1), arguments.at(2), {}, {}, {}, {}};
    const QStringList rest = arguments.mid(3);
    if (command.name == QLatin1String("scope") || command.name == QLatin1String("branches"))
        return rest.isEmpty() ? std::optional(command) : std::nullopt;
    if (command.name == QLatin1String("details") && rest.size() == 1) {
        command.oid = rest.at(0);
        return command;
    }
    if (command.name == QLatin1String("diff") && rest.size() == 2) {
        command.oid = rest.at(0);
        command.file = rest.at(1);
        return command;
    }
    // Unknown commands and wrong argument counts for details or diff end here too. Options come in
    // pairs, and refusing an odd number keeps i + 1 in range below.
    if (command.name != QLatin1String("commits") || rest.size() % 2 != 0)
        return std::nullopt;
    // A repeated option overwrites the earlier one, so the last value counts.
    for (qsizetype i = 0; i < rest.size(); i += 2) {
        if (rest.at(i) == QLatin1String("--branch"))
            command.branch = rest.at(i + 1);
        else if (rest.at(i) == QLatin1String("--text"))
            command.text = rest.at(i + 1);
        else
            return std::nullopt;
    }
    return command;
}

}

int main(int argc, char** argv)
{
    // Has to happen before QApplication is built, which picks its platform plugin then. A value
    // set by the caller is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::optional<Probe_command> command = parse(QCoreApplication::arguments());
    if (!command)
        return usage();

    // Stays 1 until a result says otherwise, so quitting early counts as failure.
    int status = 1;
    Sorvane_git_log_manager manager;
    const auto finish = [&status](const QVariantMap& result) {
        print_line(result);
        status = result.value(QStringLiteral("ok")).toBool() ? 0 : 1;
        QCoreApplication::quit();
    };
    // The request each command makes once the scope is configured; none for scope and branches.
    std::function<QVariantMap()> request;
    if (command->name == QLatin1String("branches")) {
        // The configured scope loads the branches by itself. The signal comes for the rise and the
        // fall of the flag, and only the fall ends the program.
        QObject::connect(&manager, &Sorvane_git_log_manager::branches_loading_changed, &app, [&] {
            if (!manager.branches_loading())
                finish(published(manager, {{QStringLiteral("branches"), manager.branches()}}));
        });
    } else if (command->name == QLatin1String("commits")) {
        // Captures by reference, which holds because the request runs inside exec, while main's
        // variables still live.
        request = [&] { return manager.request_commits(command->branch, {}, {}, command->text); };
        // Queued: the loading flag falls before the rows are set.
        QObject::connect(
            &manager, &Sorvane_git_log_manager::commits_loading_changed, &app,
            [&] {
                if (!manager.commits_loading())
                    finish(
                        published(manager, {{QStringLiteral("commits"), manager.commits()},
                                            {QStringLiteral("branch"), manager.commits_branch()},
                                            {QStringLiteral("searched_commits"), manager.commits_searched()},
                                            {QStringLiteral("truncated"), manager.commits_truncated()}}));
            },
            Qt::QueuedConnection);
    } else if (command->name == QLatin1String("details")) {
        request = [&] { return manager.request_commit_details(command->oid); };
        // Queued: the loading flag falls before the details are set.
        QObject::connect(
            &manager, &Sorvane_git_log_manager::details_loading_changed, &app,
            [&] {
                if (!manager.details_loading())
                    finish(published(manager, manager.commit_details()));
            },
            Qt::QueuedConnection);
    } else if (command->name == QLatin1String("diff")) {
        request = [&] {
            return manager.request_file_diff(command->oid, command->file, QStringLiteral("base"));
        };
        // The signal delivers the result map itself, so finish can be connected directly.
        QObject::connect(&manager, &Sorvane_git_log_manager::file_diff_ready, &app, finish);
    }
    QObject::connect(&manager, &Sorvane_git_log_manager::scope_configuration_finished, &app,
                     [&](const QVariantMap& result) {
                         // Prints the final outcome of the scope, a second line after the
                         // immediate answer printed further down.
                         print_line(result);
                         if (!result.value(QStringLiteral("ok")).toBool()) {
                             QCoreApplication::quit();
                             return;
                         }
                         if (command->name == QLatin1String("scope")) {
                             status = 0;
                             QCoreApplication::quit();
                             return;
                         }
                         // The branches command has nothing to send and leaves the ending to its
                         // loading handler.
                         if (!request)
                             return;
                         const QVariantMap answer = request();
                         print_line(answer);
                         // A refused request is final, so the program quits instead of waiting for
                         // an outcome; an accepted one keeps the loop running until its handler
                         // calls finish.
                         if (!answer.value(QStringLiteral("ok")).toBool())
                             QCoreApplication::quit();
                     });
    // Asked for only after the handlers are connected, so no signal is missed.
    const QVariantMap answer = manager.configure_scope_async(command->path, QString());
    print_line(answer);
    // The event loop has not started yet, so a refusal returns directly rather than through quit.
    if (!answer.value(QStringLiteral("ok")).toBool())
        return 1;
    QCoreApplication::exec();
    return status;
}
