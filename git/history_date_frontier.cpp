/*
 * Finds commits a log can leave out, with all their ancestors, because they are dated before a
 * bound. It first learns the tip and checks that the commit-graph may be used, then loads the
 * graph, finds where the history enters it, and walks from there by corrected dates. The commits
 * at which the walk stops are the frontier. Any doubt on the way ends in an unproven result with a
 * reason, so callers must look at proven before they use the excluded ids.
 */
#include "git/history_date_frontier.h"

#include "git/commit_graph.h"
#include "git/git_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <vector>

namespace sorvane {
namespace {

// Past it the left-out commits would crowd git's command line.
constexpr int k_excluded_limit = 10000;
// A packed-refs file larger than this is taken to hold replace refs rather than read.
constexpr qint64 k_largest_packed_refs = qint64(1) << 28;

// Starts from a fresh result, so ids gathered before a failure are not handed out with it.
History_date_frontier unproven(const QString& reason)
{
    History_date_frontier frontier;
    frontier.reason = reason;
    return frontier;
}

// The expected length comes from the graph's hash: 40 digits for 20 bytes. The digits are checked
// first because fromHex skips characters that are not hex instead of failing.
std::optional<QByteArray> raw_oid(QByteArrayView hex, int hash_bytes)
{
    if (hex.size() != 2 * hash_bytes)
        return std::nullopt;
    for (const char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return std::nullopt;
    return QByteArray::fromHex(hex.toByteArray());
}

// An empty reason means that the other two fields are filled; callers test the reason first.
struct Repository_facts {
    QString tip;
    QString objects_directory;
    QString reason;
};

Repository_facts no_facts(const QString& reason)
{
    return {{}, {}, reason};
}

// Lower-case ids of SHA-1 or SHA-256 length. Abbreviated ids do not match and are left for git to
// resolve.
bool is_full_oid(const QString& revision)
{
    static const QRegularExpression oid(QStringLiteral("^([0-9a-f]{40}|[0-9a-f]{64})$"));
    return oid.match(revision).hasMatch();
}

// git ignores its commit-graph under grafts, replace refs and a shallow clone, since parents differ there;
// so does the walk. Other layouts than a plain .git directory (a worktree's or a submodule's .git file) ask
// one rev-parse for all of it with the revision's commit, answered in the order asked (git 2.39's rev-parse
// knows no --end-of-options outside --verify, hence the guard).
Repository_facts facts_from_git(const QString& repository, const QString& revision,
                                const std::function<bool()>& cancel)
{
    if (revision.startsWith(QLatin1Char('-')))
        return no_facts(QStringLiteral("the revision reads as an option"));
    const Git_process_result run = run_git_capped_stdout(
        repository,
        {QStringLiteral("rev-parse"), QStringLiteral("--is-shallow-repository"), QStringLiteral("--git-path"),
         QStringLiteral("objects"), QStringLiteral("--git-path"), QStringLiteral("info/grafts"),
         QStringLiteral("--glob=refs/replace/*"), revision + QStringLiteral("^{commit}")},
        65536, 64, QStringLiteral("Git history bound"), QStringLiteral("git_history_bound"), 6000,
        Git_credential_policy::non_interactive, cancel);
    if (!run.succeeded)
        return no_facts(QStringLiteral("the repository's layout could not be read: %1").arg(run.error));
    const QStringList lines =
        QString::fromUtf8(run.standard_output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The four lines are the shallow answer, the objects path, the grafts path and the commit.
    // Each replace ref adds an id before the commit's, so a single one already makes five lines.
    if (lines.size() != 4)
        return no_facts(QStringLiteral("the repository has replace refs"));
    if (lines.at(0) != QLatin1String("false"))
        return no_facts(QStringLiteral("the repository is a shallow clone"));
    // git names the grafts path whether or not the file exists, so its existence is tested here. A
    // relative path is resolved against the repository; an absolute one stays as it is.
    const QDir base(repository);
    if (QFileInfo::exists(base.absoluteFilePath(lines.at(2))))
        return no_facts(QStringLiteral("the repository has grafts"));
    return {lines.at(3), base.absoluteFilePath(lines.at(1)), QString()};
}

// Refs can be loose files or lines of packed-refs, so both places are searched. A missing or empty
// refs/replace directory counts as having none.
bool has_replace_refs(const QDir& git_directory)
{
    if (!QDir(git_directory.filePath(QStringLiteral("refs/replace"))).isEmpty())
        return true;
    QFile packed(git_directory.filePath(QStringLiteral("packed-refs")));
    if (!packed.exists())
        return false;
    // A file too large or unreadable counts as holding replace refs: a wrong yes costs the
    // shortcut, while a wrong no could leave out commits that belong in the log.
    if (packed.size() > k_largest_packed_refs || !packed.open(QIODevice::ReadOnly))
        return true;
    // The space parts the id from the ref name, so the match is at the start of the name and
    // refs/heads/refs/replace/x does not count.
    return packed.readAll().contains(" refs/replace/");
}

// A plain .git directory answers from the file system, so a repository without a commit-graph costs no
// process at all, and a revision that is already a commit id none either.
Repository_facts facts_from_directory(const QString& repository, const QDir& git_directory,
                                      const QString& revision, const std::function<bool()>& cancel)
{
    const QString objects = git_directory.filePath(QStringLiteral("objects"));
    // A graph is either one file or a chain of split files; having either is enough to go on.
    if (!QFileInfo::exists(objects + QStringLiteral("/info/commit-graph")) &&
        !QFileInfo::exists(objects + QStringLiteral("/info/commit-graphs/commit-graph-chain")))
        return no_facts(QStringLiteral("no commit-graph"));
    if (QFileInfo::exists(git_directory.filePath(QStringLiteral("shallow"))))
        return no_facts(QStringLiteral("the repository is a shallow clone"));
    if (QFileInfo::exists(git_directory.filePath(QStringLiteral("info/grafts"))))
        return no_facts(QStringLiteral("the repository has grafts"));
    if (has_replace_refs(git_directory))
        return no_facts(QStringLiteral("the repository has replace refs"));
    // The id is not checked to be a commit here. That of a tag object is not in the graph, and
    // rev-list lists the commit in its place, so the search ends unproven.
    if (is_full_oid(revision))
        return {revision, objects, QString()};
    const Git_process_result run =
        run_git_verify_commit(repository, revision, QStringLiteral("Git history bound"),
                              QStringLiteral("git_history_bound"), cancel);
    if (!run.succeeded)
        return no_facts(QStringLiteral("the revision could not be resolved: %1").arg(run.error));
    return {QString::fromUtf8(run.standard_output).trimmed(), objects, QString()};
}

// Also sends a directory without any .git entry, such as a bare repository, to git.
Repository_facts repository_facts(const QString& repository, const QString& revision,
                                  const std::function<bool()>& cancel)
{
    const QString git_directory = QDir(repository).filePath(QStringLiteral(".git"));
    if (QFileInfo(git_directory).isDir())
        return facts_from_directory(repository, QDir(git_directory), revision, cancel);
    return facts_from_git(repository, revision, cancel);
}

// Counts the commits the walk meets that are dated certainly inside the log's range; true once there are
// enough.
class Shown_count {
public:
    explicit Shown_count(const History_date_bounds& bounds) : bounds(bounds) {}
    bool enough(quint64 committed)
    {
        // A limit of zero or less turns counting off. A negative start is raised to 0 and a
        // negative end refused before the casts, since -1 as an unsigned number would be later
        // than any date.
        if (bounds.enough <= 0 || committed < quint64(std::max<qint64>(bounds.shown_from, 0)) ||
            bounds.shown_until < 0 || committed > quint64(bounds.shown_until))
            return false;
        // Counts calls, not distinct commits, so callers must offer each commit once. With a limit
        // of 3, the third commit in range returns true.
        return ++count >= bounds.enough;
    }

private:
    // Held by reference, so the bounds must outlive the counter.
    const History_date_bounds& bounds;
    int count = 0;
};

const QString k_enough = QStringLiteral("the range holds enough commits for git's own walk to end early");

// Commits newer than the graph have no corrected date. git lists the history with dates and parents, newest
// first, until every such commit reached from the tip has been seen; the graph commits they reach seed the
// walk.
QString seeds_beyond_graph(const QString& repository, const QString& tip, const Commit_graph& graph,
                           Shown_count& shown, const std::function<bool()>& cancel,
                           std::vector<quint32>& seeds)
{
    // Pending holds ids named but not yet listed; reached also keeps those already listed. Without
    // it, a parent listed before one of its other children would be queued again, and pending
    // would never become empty.
    QSet<QByteArray> pending{tip.toLatin1()};
    QSet<QByteArray> reached = pending;
    QByteArray partial;
    QString failure;
    // A line reads as date, id, then parents, so a root commit has two fields. False ends the
    // listing, either with a failure set or because nothing is pending any more.
    const auto consume_line = [&](const QByteArray& line) {
        const QList<QByteArray> fields = line.split(' ');
        bool dated = false;
        const quint64 committed = fields.front().toULongLong(&dated);
        if (!dated || fields.size() < 2) {
            failure = QStringLiteral("git listed a commit in an unknown form");
            return false;
        }
        // Commits not waited for are passed over, such as those the graph already holds.
        if (!pending.remove(fields.at(1)))
            return true;
        if (shown.enough(committed)) {
            failure = k_enough;
            return false;
        }
        for (qsizetype n = 2; n < fields.size(); ++n) {
            const std::optional<QByteArray> parent = raw_oid(fields.at(n), graph.hash_length());
            if (!parent) {
                failure = QStringLiteral("git named a parent in an unknown form");
                return false;
            }
            // A parent shared by several commits can be added more than once; the caller's visited
            // marks drop the repeats.
            if (const std::optional<quint32> position = graph.position(*parent))
                seeds.push_back(*position);
            else if (!reached.contains(fields.at(n))) {
                reached.insert(fields.at(n));
                pending.insert(fields.at(n));
            }
        }
        return !pending.isEmpty();
    };
    const Git_process_result run = run_git_streamed_stdout(
        repository,
        {QStringLiteral("rev-list"), QStringLiteral("--timestamp"), QStringLiteral("--parents"), tip},
        [&](const QByteArray& chunk) {
            // A chunk can end in the middle of a line. The unfinished rest stays in partial until
            // a later chunk brings its newline.
            partial += chunk;
            qsizetype start = 0;
            for (qsizetype end; (end = partial.indexOf('\n', start)) >= 0; start = end + 1)
                if (!consume_line(partial.sliced(start, end - start)))
                    return false;
            partial.remove(0, start);
            return true;
        },
        QStringLiteral("Git history bound"), QStringLiteral("git_history_bound"), 20000, cancel);
    // The consumer stops the run itself once it is done, so its own findings are judged before the
    // outcome of the process. An empty string means success.
    if (!failure.isEmpty())
        return failure;
    if (pending.isEmpty())
        return {};
    return run.succeeded ? QStringLiteral("git did not list every parent it named") : run.error;
}

}

History_date_frontier history_date_frontier(const QString& repository, const QString& revision,
                                            const History_date_bounds& bounds,
                                            const std::function<bool()>& cancel)
{
    // Also keeps the later cast to an unsigned number from turning a negative bound into a huge
    // one.
    if (bounds.bound <= 0)
        return unproven(QStringLiteral("no commit is dated before the bound"));
    const Repository_facts facts = repository_facts(repository, revision, cancel);
    if (!facts.reason.isEmpty())
        return unproven(facts.reason);
    const Commit_graph_load load = Commit_graph::load(facts.objects_directory);
    if (!load.graph)
        return unproven(load.failure);
    const Commit_graph& graph = *load.graph;
    // Fails for a 64-digit id against a graph with 20-byte hashes, before any lookup.
    const std::optional<QByteArray> tip = raw_oid(facts.tip.toLatin1(), graph.hash_length());
    if (!tip)
        return unproven(QStringLiteral("the revision's commit is named in another hash than the graph's"));

    // One counter serves both the listing beyond the graph and the walk inside it, so commits from
    // the two add up.
    Shown_count shown(bounds);
    std::vector<quint32> seeds;
    if (const std::optional<quint32> position = graph.position(*tip))
        seeds.push_back(*position);
    else if (const QString failure = seeds_beyond_graph(repository, facts.tip, graph, shown, cancel, seeds);
             !failure.isEmpty())
        return unproven(failure);

    // A commit whose corrected date lies before the bound is left out with all it reaches; the others are
    // walked through. Dates that do not rise from parent to child mean the graph does not add up.
    const quint64 bound = quint64(bounds.bound);
    // Marked when pushed, not when popped, so a commit reached by several paths is handled and
    // counted once.
    std::vector<bool> visited(graph.commit_count());
    std::vector<quint32> stack;
    for (const quint32 seed : seeds)
        if (!visited[seed]) {
            visited[seed] = true;
            stack.push_back(seed);
        }
    History_date_frontier frontier;
    QVarLengthArray<quint32, 4> parents;
    while (!stack.empty()) {
        const quint32 position = stack.back();
        stack.pop_back();
        const std::optional<Commit_graph_dates> dates = graph.dates(position);
        if (!dates)
            return unproven(QStringLiteral("the commit-graph holds a date it cannot resolve"));
        // A corrected date is at least the commit's own and later than those of its parents, so
        // all ancestors lie before the bound too. With a bound of 1000, a commit dated 900 whose
        // parent is dated 1200 has a corrected date of at least 1201 and is walked through, not
        // left out.
        if (dates->corrected < bound) {
            const QByteArray oid = graph.oid(position);
            if (oid.isEmpty())
                return unproven(QStringLiteral("the commit-graph no longer holds a commit it named"));
            frontier.excluded.append(QString::fromLatin1(oid.toHex()));
            // The limit itself is allowed: 10000 ids pass and the next one gives up.
            if (frontier.excluded.size() > k_excluded_limit)
                return unproven(QStringLiteral("too many commits border the bound"));
            continue;
        }
        // Tested with the commit's own date, and after the bound, so left-out commits do not
        // count.
        if (shown.enough(dates->committed))
            return unproven(k_enough);
        if (!graph.parents(position, parents))
            return unproven(QStringLiteral("the commit-graph names a parent outside itself"));
        // Leaving out a commit with its ancestors rests on this strict order, so equal dates are
        // refused too. It is checked for parents already visited as well, since it concerns each
        // link and not each commit.
        for (const quint32 parent : parents) {
            const std::optional<Commit_graph_dates> parent_dates = graph.dates(parent);
            if (!parent_dates || parent_dates->corrected >= dates->corrected)
                return unproven(QStringLiteral("the commit-graph's corrected dates do not rise"));
            if (!visited[parent]) {
                visited[parent] = true;
                stack.push_back(parent);
            }
        }
    }
    // Set once the stack is empty, when every path has ended at a left-out commit or a root. The
    // excluded list may be empty even then.
    frontier.proven = true;
    frontier.tip = facts.tip;
    return frontier;
}

}
