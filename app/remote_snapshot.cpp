/*
 * Gathers what is known of one remote in two steps that fill the same Remote_snapshot: the local
 * remote-tracking refs first, then a live ls-remote at the push destination. The second step runs
 * only when the first succeeded. The field ok speaks for the first step alone; the outcome of the
 * live listing is told by state, detail and the sign-in fields. The freshness check at the end
 * compares the two halves.
 */
#include "app/remote_snapshot.h"

#include "app/branch_git.h"
#include "app/push_destination_remote.h"
#include "git/git_credentials.h"

#include <QUrl>
#include <QUuid>

namespace sorvane {
namespace {

const QString uninspected_destination = QStringLiteral("The remote push destination could not be inspected.");

bool load_tracking_refs(const QString& repository, Remote_snapshot& snapshot,
                        const std::function<bool()>& cancel)
{
    const QString prefix = QStringLiteral("refs/remotes/%1/").arg(snapshot.remote_name);
    // The pattern has no trailing slash but still matches whole path components, so "origin" does
    // not take in "origin2". The NUL between the two fields cannot occur in a ref name, which
    // keeps the split unambiguous.
    const Git_process_result run = branch_git_listing(
        repository,
        {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)%00%(objectname)"),
         QStringLiteral("--end-of-options"), QStringLiteral("refs/remotes/%1").arg(snapshot.remote_name)},
        QStringLiteral("Remote tracking branch discovery"), QStringLiteral("git_tracking_refs"), cancel);
    snapshot.ok = run.succeeded;
    if (!run.succeeded) {
        snapshot.error = git_failure_text(
            QStringLiteral("The remote-tracking branches could not be inspected."), run.error);
        snapshot.error_code = git_failure_code(run, QStringLiteral("branch_tracking_probe_crashed"),
                                               QStringLiteral("branch_tracking_probe_failed"));
        return false;
    }
    for (const QByteArray& line : run.standard_output.split('\n')) {
        const QList<QByteArray> pieces = line.split('\0');
        // The output ends in a newline, so the last piece of the split is empty and has no second
        // field.
        if (pieces.size() < 2)
            continue;
        const QString ref = QString::fromUtf8(pieces.at(0));
        // The remote's HEAD is a pointer to a default branch, not a branch, so its commit is kept
        // apart and never enters tracking_refs.
        if (ref == prefix + QLatin1String("HEAD"))
            snapshot.tracking_head_oid = QString::fromUtf8(pieces.at(1));
        if (!ref.startsWith(prefix) || ref == prefix + QLatin1String("HEAD"))
            continue;
        // Only the prefix is cut, so slashes in branch names survive: with remote "origin",
        // "refs/remotes/origin/feature/x" is stored as "feature/x".
        snapshot.tracking_refs.insert(ref.mid(prefix.size()), QString::fromUtf8(pieces.at(1)));
    }
    return true;
}

// Reads the tab-separated lines of ls-remote --symref. HEAD can appear twice: "ref:
// refs/heads/main", tab, "HEAD" gives the default branch "main", and an object id before "HEAD"
// gives default_oid. A detached remote HEAD has no "ref: " line and leaves default_branch empty.
void read_remote_listing(const QByteArray& output, Remote_snapshot& snapshot)
{
    const QString heads = QStringLiteral("refs/heads/");
    for (const QByteArray& line : output.split('\n')) {
        const QList<QByteArray> pieces = line.split('\t');
        if (pieces.size() < 2)
            continue;
        const QString value = QString::fromUtf8(pieces.at(0)).trimmed();
        const QString ref = QString::fromUtf8(pieces.at(1)).trimmed();
        if (ref == QLatin1String("HEAD")) {
            if (value.startsWith(QLatin1String("ref: "))) {
                const QString target = value.mid(5);
                if (target.startsWith(heads))
                    snapshot.default_branch = target.mid(heads.size());
            } else {
                snapshot.default_oid = value;
            }
        } else if (ref.startsWith(heads)) {
            snapshot.remote_heads.insert(ref.mid(heads.size()), value);
        }
    }
    // The id listed for the default branch itself wins over the one on the HEAD line, so that
    // default_oid and remote_heads agree. If that branch was not listed, the HEAD line's id stays.
    const QString default_head = snapshot.remote_heads.value(snapshot.default_branch);
    if (!snapshot.default_branch.isEmpty() && !default_head.isEmpty())
        snapshot.default_oid = default_head;
}

// Fills in the host to sign in to, for http and https only; with other schemes sign_in_required
// stays false, though the user name may already be set.
void note_sign_in(const QString& push_destination, Remote_snapshot& snapshot)
{
    const QUrl url(push_destination, QUrl::StrictMode);
    if (!url.isValid())
        return;
    snapshot.sign_in_username = url.userName(QUrl::FullyDecoded);
    const QString host = url.host(QUrl::FullyDecoded);
    if (host.isEmpty())
        return;
    int default_port = 0;
    if (url.scheme() == QLatin1String("http"))
        default_port = 80;
    else if (url.scheme() == QLatin1String("https"))
        default_port = 443;
    else
        return;
    const int port = url.port(default_port);
    // The port is named only when it differs from the scheme's own: https on 8443 gives
    // "host:8443", while https on 443, written out or not, gives "host".
    snapshot.sign_in_host = port == default_port ? host : QStringLiteral("%1:%2").arg(host).arg(port);
    snapshot.sign_in_required = true;
}

}

Remote_snapshot load_remote_tracking_refs(const QString& repository, const QString& remote_name,
                                          const std::function<bool()>& cancel)
{
    Remote_snapshot snapshot;
    snapshot.remote_name = remote_name;
    load_tracking_refs(repository, snapshot, cancel);
    return snapshot;
}

void list_remote_heads(const QString& repository, const QString& push_destination, Remote_snapshot& snapshot,
                       std::function<bool()> cancel)
{
    // Returns with state still "unknown", so callers can tell that nothing was listed.
    if (push_destination.isEmpty()) {
        snapshot.detail = uninspected_destination;
        return;
    }
    // The destination is passed as a remote defined only in this command's configuration, under a
    // name made unique by a UUID so that it does not meet a configured remote. The key is "url"
    // because ls-remote reads the fetch URL; a push uses "pushurl".
    const Push_destination_remote remote = push_destination_remote(
        push_destination, QStringLiteral("sorvane-list-%1").arg(QUuid::createUuid().toString(QUuid::Id128)),
        QStringLiteral("url"));
    const Git_process_result run =
        branch_git_listing(repository,
                           {QStringLiteral("ls-remote"), QStringLiteral("--symref"), QStringLiteral("--"),
                            remote.name, QStringLiteral("HEAD"), QStringLiteral("refs/heads/*")},
                           QStringLiteral("Remote branch discovery"), QStringLiteral("git_remote_refs"),
                           std::move(cancel), remote.config);
    if (run.succeeded) {
        snapshot.state = QStringLiteral("available");
        read_remote_listing(run.standard_output, snapshot);
        return;
    }
    // Must come before the summary is chosen, since note_sign_in sets the flag that the summary
    // depends on.
    if (git_failure_reports_authentication_required(run))
        note_sign_in(push_destination, snapshot);
    const QString summary = snapshot.sign_in_required
                                ? QStringLiteral("The remote push destination requires sign-in.")
                                : uninspected_destination;
    snapshot.detail = git_failure_text(summary, run.error);
}

Remote_snapshot load_remote_snapshot(const QString& repository, const QString& remote_name,
                                     const QString& push_destination, std::function<bool()> cancel)
{
    Remote_snapshot snapshot = load_remote_tracking_refs(repository, remote_name, cancel);
    // A failed live listing does not clear ok, so callers that need the remote's answer must also
    // look at state.
    if (snapshot.ok)
        list_remote_heads(repository, push_destination, snapshot, std::move(cancel));
    return snapshot;
}

bool remote_default_is_fresh(const Remote_snapshot& snapshot)
{
    // The state is tested first because an unlisted remote proves nothing about freshness. An
    // empty default_oid is refused, so two missing values can never count as equal.
    return snapshot.state == QLatin1String("available") && !snapshot.default_branch.isEmpty() &&
           !snapshot.default_oid.isEmpty() && snapshot.tracking_refs.contains(snapshot.default_branch) &&
           snapshot.tracking_refs.value(snapshot.default_branch) == snapshot.default_oid;
}

}
