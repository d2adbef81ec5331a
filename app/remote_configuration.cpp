/*
 * Reads remotes from git and works out where a push really goes. resolve_push_endpoint accepts a
 * remote only if it has exactly one push URL, and push_endpoint_is_terminal then tells whether git
 * would take that text literally, not as a remote name, a legacy remote file or the start of a URL
 * rewrite. The probes run concurrently and share one cancel predicate. In the terminal check a
 * probe that fails or gives unclear output counts against the endpoint.
 */
#include "app/remote_configuration.h"

#include "app/branch_git.h"
#include "app/push_destination_remote.h"
#include "git/concurrent_runs.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace sorvane {
namespace {

bool remote_key_configured(const QString& repository, const QString& remote_name, const QString& key,
                           const std::function<bool()>& cancel)
{
    const Git_process_result run =
        branch_git_configuration_probe(repository,
                                       {QStringLiteral("config"), QStringLiteral("--get-all"),
                                        QStringLiteral("remote.%1.%2").arg(remote_name, key)},
                                       QStringLiteral("Remote URL configuration inspection"),
                                       QStringLiteral("git_remote_url_configuration"), cancel);
    // A failed probe and a key that is not set are treated alike. One non-empty value is enough to
    // count as configured.
    if (!run.succeeded)
        return false;
    const QList<QByteArray> lines = output_lines(run.standard_output);
    return std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) { return !line.isEmpty(); });
}

// A failed listing cannot rule a remote name out.
bool endpoint_names_a_remote(const QString& repository, const QString& endpoint,
                             const std::function<bool()>& cancel)
{
    const Git_process_result run = branch_git_configuration_probe(
        repository, {QStringLiteral("remote")}, QStringLiteral("Remote name collision inspection"),
        QStringLiteral("git_remote_names"), cancel);
    if (!run.succeeded)
        return true;
    const QList<QByteArray> lines = output_lines(run.standard_output);
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QByteArray& line) { return QString::fromUtf8(line) == endpoint; });
}

// Asks git for the path instead of joining it by hand, because the git directory need not be a
// plain ".git" folder inside the repository, as in a linked worktree.
Git_process_result legacy_remote_path(const QString& repository, const char* directory,
                                      const QString& endpoint, const std::function<bool()>& cancel)
{
    return branch_git_configuration_probe(repository,
                                          {QStringLiteral("rev-parse"), QStringLiteral("--git-path"),
                                           QLatin1String(directory) + QLatin1Char('/') + endpoint},
                                          QStringLiteral("Legacy Git remote path inspection"),
                                          QStringLiteral("git_legacy_remote_path"), cancel);
}

// A name without "/" may be read by git from a file under remotes/ or branches/ of the git directory.
bool endpoint_names_a_legacy_remote_file(const QString& repository, const QString& endpoint,
                                         const std::function<bool()>& cancel)
{
    if (endpoint.contains(QLatin1Char('/')) || endpoint == QLatin1String(".") ||
        endpoint == QLatin1String(".."))
        return false;
    const char* const directories[] = {"remotes", "branches"};
    Git_process_result runs[2];
    // Each task writes its own array slot, so no lock is needed; the slots are read only after the
    // call returns.
    run_concurrently({[&] { runs[0] = legacy_remote_path(repository, directories[0], endpoint, cancel); },
                      [&] { runs[1] = legacy_remote_path(repository, directories[1], endpoint, cancel); }});
    for (const Git_process_result& run : runs) {
        if (!run.succeeded)
            return true;
        QByteArray output = run.standard_output;
        // Takes off a single line ending instead of trimming, so spaces that belong to the path
        // survive.
        if (output.endsWith('\n'))
            output.chop(1);
        if (output.endsWith('\r'))
            output.chop(1);
        // After that, a remaining line break or NUL means the output is not one plain path, and
        // the endpoint is treated as naming a file.
        if (output.isEmpty() || output.contains('\n') || output.contains('\r') || output.contains('\0'))
            return true;
        const QString path = QString::fromUtf8(output);
        // Bytes that are not valid UTF-8 do not survive the round trip, and the existence test
        // would then look at a different path.
        if (path.toUtf8() != output)
            return true;
        // A relative answer is resolved against the repository, not against the working directory
        // of this process.
        const QString absolute = QDir::isAbsolutePath(path) ? path : QDir(repository).filePath(path);
        if (QFileInfo::exists(absolute))
            return true;
    }
    return false;
}

// Both the URL and the form git's helper programs are given (without a password) must escape every rewrite.
bool endpoint_escapes_url_rewrites(const QString& repository, const QString& endpoint,
                                   const std::function<bool()>& cancel)
{
    // Git lowercases section and variable names before matching, so the lowercase pattern also
    // finds "insteadOf". With --null each record is the key, a line feed and the value, closed by
    // a NUL.
    const Git_process_result run = branch_git_configuration_probe(
        repository,
        {QStringLiteral("config"), QStringLiteral("--includes"), QStringLiteral("--null"),
         QStringLiteral("--get-regexp"), QStringLiteral("^url\\..*\\.(insteadof|pushinsteadof)$")},
        QStringLiteral("Git URL rewrite inspection"), QStringLiteral("git_url_rewrites"), cancel);
    // Exit code 1 with no output is how git config says that no key matched, which means there are
    // no rewrites. Any other failure leaves the question open and gives false.
    if (!run.succeeded)
        return git_exited_with(run, 1) && run.standard_output.isEmpty();
    const QByteArray written = endpoint.toUtf8();
    const QByteArray seen_by_helpers = url_without_password(endpoint).toUtf8();
    for (const QByteArray& record : run.standard_output.split('\0')) {
        if (record.isEmpty())
            continue;
        const qsizetype line_feed = record.indexOf('\n');
        // A record without a line feed is a key with no value, which cannot be compared, so the
        // answer is false.
        if (line_feed < 0)
            return false;
        const QByteArray value = record.mid(line_feed + 1);
        if (written.startsWith(value) || seen_by_helpers.startsWith(value))
            return false;
    }
    return true;
}

}

// Returns the names sorted. An empty list can mean a failed run or a repository without remotes;
// the process result tells which.
Configured_remotes_result configured_remotes(const QString& repository, std::function<bool()> cancel)
{
    Configured_remotes_result result;
    result.process = branch_git(repository, {QStringLiteral("remote")}, std::move(cancel));
    if (!result.process.succeeded)
        return result;
    const QString output = QString::fromUtf8(result.process.standard_output).trimmed();
    if (output.isEmpty())
        return result;
    for (const QString& piece : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString name = piece.trimmed();
        if (!name.isEmpty())
            result.names.append(name);
    }
    std::sort(result.names.begin(), result.names.end());
    return result;
}

// The three questions are asked at once; the answer reads them as if asked one after another.
Push_endpoint resolve_push_endpoint(const QString& repository, const QString& remote_name,
                                    std::function<bool()> cancel)
{
    // The three tasks below use the same predicate at the same time, so the caller's function is
    // wrapped once and shared instead of being copied into each.
    const std::function<bool()> shared = serialized_predicate(std::move(cancel));
    bool push_url = false;
    bool url = false;
    Git_process_result run;
    run_concurrently(
        {[&] {
             push_url = remote_key_configured(repository, remote_name, QStringLiteral("pushurl"), shared);
         },
         [&] { url = remote_key_configured(repository, remote_name, QStringLiteral("url"), shared); },
         [&] {
             run = branch_git_configuration_probe(repository,
                                                  {QStringLiteral("remote"), QStringLiteral("get-url"),
                                                   QStringLiteral("--push"), QStringLiteral("--all"),
                                                   QStringLiteral("--end-of-options"), remote_name},
                                                  QStringLiteral("Remote push destination discovery"),
                                                  QStringLiteral("git_remote_push_urls"), shared);
         }});
    // Checked before the get-url answer: unless the configuration holds a "url" or "pushurl" for
    // the name, the endpoint stays unresolved even if git printed one.
    if (!push_url && !url)
        return {};
    if (!run.succeeded)
        return {};
    QStringList urls;
    for (const QByteArray& line : output_lines(run.standard_output)) {
        if (!line.isEmpty())
            urls.append(QString::fromUtf8(line));
    }
    // With two push URLs a push would go to both, so there is no single destination to report;
    // none at all is unresolved as well.
    if (urls.size() != 1)
        return {};
    return Push_endpoint{urls.constFirst(), true};
}

bool push_endpoint_is_terminal(const QString& repository, const QString& endpoint,
                               std::function<bool()> cancel)
{
    if (endpoint.isEmpty())
        return false;
    const std::function<bool()> shared = serialized_predicate(std::move(cancel));
    // The starting values are the unfavourable ones, so the endpoint passes only if all three
    // checks clear it.
    bool names_remote = true;
    bool names_legacy_file = true;
    bool escapes_rewrites = false;
    run_concurrently(
        {[&] { names_remote = endpoint_names_a_remote(repository, endpoint, shared); },
         [&] { names_legacy_file = endpoint_names_a_legacy_remote_file(repository, endpoint, shared); },
         [&] { escapes_rewrites = endpoint_escapes_url_rewrites(repository, endpoint, shared); }});
    return !names_remote && !names_legacy_file && escapes_rewrites;
}

}
