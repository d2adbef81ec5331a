#include "git/git_capabilities.h"

#include "git/concurrent_runs.h"
#include "git/git_command.h"
#include "git/process_run.h"
#include "logging/fatal_diagnostics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QTemporaryDir>
#include <QWaitCondition>

namespace sorvane {
namespace {

struct Capability_cache {
    QMutex mutex;
    QHash<QString, Git_capabilities> answers;
    // Executables being probed: a second caller waits for that answer instead of probing again.
    QSet<QString> probing;
    QWaitCondition probe_ended;
};

Capability_cache& capability_cache()
{
    static Capability_cache cache;
    return cache;
}

Git_capability_probe probe_row(Git_capability capability, const char* key, const char* command,
                               const char* minimum_version, QStringList arguments, Git_probe_rule rule,
                               const char* marker)
{
    return Git_capability_probe{capability,
                                rule,
                                QByteArray(marker),
                                QString::fromLatin1(command),
                                QString::fromLatin1(key),
                                QString::fromLatin1(minimum_version),
                                std::move(arguments)};
}

bool probe_shows_presence(const Git_capability_probe& probe, const Git_process_result& result)
{
    if (!result.started || !result.normal_exit)
        return false;
    switch (probe.rule) {
    case Git_probe_rule::output:
        return result.exit_code == 0 && !result.standard_output.trimmed().isEmpty() &&
               !result.standard_output.contains(probe.marker);
    case Git_probe_rule::help:
        return result.standard_output.contains(probe.marker) || result.standard_error.contains(probe.marker);
    case Git_probe_rule::exit_status:
        return result.exit_code == 0;
    }
    return false;
}

Git_process_result run_capability_probe(const QString& directory, const QStringList& arguments,
                                        const std::function<bool()>& cancel, int timeout_ms)
{
    const Git_credential_policy policy = Git_credential_policy::non_interactive;
    Process_options options;
    options.environment = git_process_environment(policy);
    options.timeout_ms = timeout_ms;
    options.cancellation_predicate = cancel;
    options.stdout_byte_limit = 65536;
    options.stderr_byte_limit = 65536;
    options.stderr_overflow = Stderr_overflow::keep_head;
    options.label = QStringLiteral("Git capability probe");
    options.error_prefix = QStringLiteral("git_capability");
    return run_process(QStringLiteral("git"), git_command_arguments(directory, arguments, policy),
                       std::move(options));
}

QString cache_key(const QString& program)
{
    if (program.isEmpty())
        return {};
    const QFileInfo info(program);
    return program + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
           info.lastModified().toUTC().toString(Qt::ISODateWithMs);
}

// A bare repository layout that git accepts: objects, refs and HEAD.
bool create_scratch_repository(const QTemporaryDir& directory)
{
    if (!directory.isValid())
        return false;
    const QDir root(directory.path());
    if (!root.mkpath(QStringLiteral(".git/objects")) || !root.mkpath(QStringLiteral(".git/refs")))
        return false;
    QFile head(root.filePath(QStringLiteral(".git/HEAD")));
    const QByteArray content("ref: refs/heads/main\n");
    return head.open(QIODevice::WriteOnly) && head.write(content) == content.size() && head.flush();
}

void probe_into(Git_capabilities& answer, const std::function<bool()>& cancel, int timeout_ms)
{
    QTemporaryDir scratch;
    if (!create_scratch_repository(scratch)) {
        scratch.remove();
        return;
    }
    const QString directory = scratch.path();
    // The version and every feature are asked at once; the answers are read in table order, as if asked
    // one after another, so the first unusable run decides the answer.
    const QList<Git_capability_probe>& probes = git_capability_probes();
    const std::function<bool()> shared_cancel = serialized_predicate(cancel);
    std::vector<Git_process_result> results(static_cast<std::size_t>(probes.size()) + 1);
    std::vector<std::function<void()>> runs;
    runs.emplace_back([&] {
        results[0] =
            run_capability_probe(directory, {QStringLiteral("--version")}, shared_cancel, timeout_ms);
    });
    for (qsizetype i = 0; i < probes.size(); ++i)
        runs.emplace_back([&, i] {
            results[static_cast<std::size_t>(i) + 1] =
                run_capability_probe(directory, probes.at(i).arguments, shared_cancel, timeout_ms);
        });
    run_concurrently(runs);

    const Git_process_result& version = results[0];
    answer.custody_settled = version.custody_settled;
    if (!version.custody_settled || !version.succeeded) {
        answer.error = version.error;
        answer.error_code = version.error_code;
        return;
    }
    QString text = QString::fromUtf8(version.standard_output).trimmed();
    if (text.startsWith(QLatin1String("git version ")))
        text.remove(0, 12);
    answer.version = text;
    if (answer.version.isEmpty())
        return;
    for (qsizetype i = 0; i < probes.size(); ++i) {
        const Git_capability_probe& probe = probes.at(i);
        const Git_process_result& result = results[static_cast<std::size_t>(i) + 1];
        if (result.state != Process_result_state::finished || !result.normal_exit ||
            !result.custody_settled || (cancel && cancel())) {
            answer.custody_settled = result.custody_settled;
            answer.error = result.error;
            answer.error_code = result.error_code;
            return;
        }
        if (probe_shows_presence(probe, result))
            answer.available_mask |= 1u << static_cast<std::uint32_t>(probe.capability);
    }
    answer.probed = true;
}

}

bool Git_capabilities::available(Git_capability capability) const
{
    return probed && (available_mask & (1u << static_cast<std::uint32_t>(capability))) != 0;
}

const QList<Git_capability_probe>& git_capability_probes()
{
    static const QList<Git_capability_probe> probes{
        probe_row(Git_capability::rev_parse_path_format, "rev_parse_path_format",
                  "git rev-parse --path-format", "2.31", {"rev-parse", "--path-format=absolute", "--git-dir"},
                  Git_probe_rule::output, "--path-format=absolute"),
        probe_row(Git_capability::rev_parse_show_object_format, "rev_parse_show_object_format",
                  "git rev-parse --show-object-format", "2.29", {"rev-parse", "--show-object-format"},
                  Git_probe_rule::output, "--show-object-format"),
        probe_row(Git_capability::rev_list_disk_usage, "rev_list_disk_usage", "git rev-list --disk-usage",
                  "2.31", {"rev-list", "--disk-usage", "--all"}, Git_probe_rule::exit_status, "--disk-usage"),
        probe_row(Git_capability::commit_trailer, "commit_trailer", "git commit --trailer", "2.32",
                  {"commit", "-h"}, Git_probe_rule::help, "--trailer"),
        probe_row(Git_capability::interpret_trailers_parse, "interpret_trailers_parse",
                  "git interpret-trailers --parse", "2.13", {"interpret-trailers", "-h"},
                  Git_probe_rule::help, "--parse"),
        probe_row(Git_capability::log_since_as_filter, "log_since_as_filter", "git log --since-as-filter",
                  "2.37", {"log", "--since-as-filter=1970-01-01", "--all", "--format=%H"},
                  Git_probe_rule::exit_status, "--since-as-filter"),
    };
    return probes;
}

const Git_capability_probe& git_capability_probe(Git_capability capability)
{
    for (const Git_capability_probe& probe : git_capability_probes()) {
        if (probe.capability == capability)
            return probe;
    }
    qvx_fatal("sorvane.git_capabilities", "Unknown Git capability.");
}

Git_capabilities git_capabilities(std::function<bool()> cancel, int timeout_ms)
{
    if (cancel && cancel())
        return {};
    const QString program = resolved_git_program(cancel).value_or(QString());
    if (cancel && cancel())
        return {};
    const QString key = cache_key(program);
    Capability_cache& cache = capability_cache();
    {
        QMutexLocker lock(&cache.mutex);
        for (;;) {
            const auto hit = cache.answers.constFind(key);
            if (hit != cache.answers.constEnd())
                return *hit;
            if (!cache.probing.contains(key))
                break;
            if (cancel && cancel())
                return {};
            cache.probe_ended.wait(&cache.mutex, 20);
        }
        cache.probing.insert(key);
    }
    Git_capabilities answer;
    if (!program.isEmpty()) {
        answer.program = program;
        probe_into(answer, cancel, timeout_ms);
    }
    if (cancel && cancel())
        answer.probed = false;
    {
        const QMutexLocker lock(&cache.mutex);
        if (answer.probed)
            cache.answers.insert(key, answer);
        cache.probing.remove(key);
    }
    cache.probe_ended.wakeAll();
    return answer;
}

bool git_capability_available(Git_capability capability, std::function<bool()> cancel, int timeout_ms)
{
    return git_capabilities(std::move(cancel), timeout_ms).available(capability);
}

QString git_capability_unavailable_message(Git_capability capability, std::function<bool()> cancel)
{
    return git_capability_unavailable_message(capability, git_capabilities(std::move(cancel), 10000));
}

QString git_capability_unavailable_message(Git_capability capability, const Git_capabilities& capabilities)
{
    const Git_capability_probe& probe = git_capability_probe(capability);
    if (!capabilities.custody_settled)
        return capabilities.error;
    if (capabilities.probed)
        return QStringLiteral(
                   "Git %1 does not support %2. Update the Git installation at %3 to version %4 or newer.")
            .arg(capabilities.version, probe.command, capabilities.program, probe.minimum_version);
    return QStringLiteral("Sorvane could not run Git to check for %1, which this action requires.")
        .arg(probe.command);
}

QString git_capability_unavailable_error_code(Git_capability capability)
{
    return QStringLiteral("git_capability_%1_unavailable").arg(git_capability_probe(capability).key);
}

QString git_capability_diagnostic(std::function<bool()> cancel, int timeout_ms)
{
    const Git_capabilities capabilities = git_capabilities(cancel, timeout_ms);
    if (!capabilities.custody_settled)
        return capabilities.error;
    if (cancel && cancel())
        return {};
    if (!capabilities.probed)
        return QStringLiteral(
            "Sorvane could not run Git, so every repository feature that depends on it is unavailable.");
    QStringList missing;
    for (const Git_capability_probe& probe : git_capability_probes()) {
        if (!capabilities.available(probe.capability))
            missing << probe.command;
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral("Git %1 at %2 lacks support for %3.")
        .arg(capabilities.version, capabilities.program, missing.join(QStringLiteral(", ")));
}

}
