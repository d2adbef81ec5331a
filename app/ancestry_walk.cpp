/*
 * Answers which commits a given commit reaches by streaming one git rev-list into an array of
 * binary ids, which is then searched in memory instead of asking git once per branch. The set
 * fills through add while output arrives, and only finish, called after a run that ended well,
 * sorts it and marks it complete. Ancestry_walks runs such walks on their own threads, keyed by
 * descendant, with the mutex guarding the map of futures. A separate cat-file batch turns branch
 * tips into the commits they name.
 */
#include "app/ancestry_walk.h"

#include "app/branch_git.h"
#include "git/git_run.h"

#include <QMutexLocker>
#include <QSet>

#include <algorithm>

namespace sorvane {

// Packs two digits into each byte, high half first: "a3" gives 10 << 4 = 0xa0, then 0xa0 | 3 =
// 0xa3. Uppercase digits are refused. A bad digit returns false with the id partly written, so the
// result must be checked before the id is used.
bool Reachable_commits::decode(const QByteArray& hex, Commit_id* id)
{
    if (hex.size() != 40 && hex.size() != 64)
        return false;
    // The digits are OR-ed in, so the bytes must start at zero; the 12 bytes that a 40-digit id
    // leaves unused must also be equal for equal ids to match.
    id->fill(0);
    for (qsizetype i = 0; i < hex.size(); ++i) {
        const char c = hex.at(i);
        int value = 0;
        if (c >= '0' && c <= '9')
            value = c - '0';
        else if (c >= 'a' && c <= 'f')
            value = c - 'a' + 10;
        else
            return false;
        (*id)[static_cast<std::size_t>(i / 2)] |= static_cast<unsigned char>(i % 2 ? value : value << 4);
    }
    return true;
}

// The binary search needs the order that finish makes. A malformed id gives false just as an
// unreached commit does, so ask complete() before reading false as "not reached".
bool Reachable_commits::contains(const QString& commit) const
{
    Commit_id id;
    return decode(commit.toLatin1(), &id) && std::binary_search(commits.cbegin(), commits.cend(), id);
}

void Reachable_commits::add(const QByteArray& line)
{
    Commit_id id;
    if (decode(line, &id))
        commits.push_back(id);
}

void Reachable_commits::finish()
{
    std::sort(commits.begin(), commits.end());
    walked = true;
}

Reachable_commits read_reachable_commits(const QString& repository, const QString& descendant,
                                         const std::function<bool()>& cancel)
{
    Reachable_commits reachable;
    if (!is_full_object_id(descendant))
        return reachable;
    // Holds the start of a line that a chunk boundary cut in two, until a later chunk brings its
    // line feed.
    QByteArray partial;
    const Git_process_result run = run_git_streamed_stdout(
        repository, {QStringLiteral("rev-list"), QStringLiteral("--end-of-options"), descendant},
        [&](const QByteArray& chunk) {
            qsizetype start = 0;
            for (qsizetype end = chunk.indexOf('\n'); end >= 0; end = chunk.indexOf('\n', start)) {
                if (partial.isEmpty()) {
                    reachable.add(chunk.sliced(start, end - start));
                } else {
                    partial.append(chunk.sliced(start, end - start));
                    reachable.add(partial);
                    partial.clear();
                }
                start = end + 1;
            }
            partial.append(chunk.sliced(start));
            return partial.size() <= 64;
        },
        QStringLiteral("Branch ancestry walk"), QStringLiteral("git_branch_ancestry"), branch_git_deadline_ms,
        cancel);
    // A leftover means the last line never got its line feed, so the set may lack a commit and
    // stays incomplete.
    if (run.succeeded && partial.isEmpty())
        reachable.finish();
    return reachable;
}

QHash<QString, QString> commits_named_by(const QString& repository, const QStringList& tips,
                                         const std::function<bool()>& cancel)
{
    QHash<QString, QString> named;
    QStringList asked;
    QSet<QString> seen;
    QByteArray input;
    for (const QString& tip : tips) {
        // Skipping duplicates here, before both the list and the input grow, keeps entry i of
        // asked on line i of the input.
        if (!is_full_object_id(tip) || seen.contains(tip))
            continue;
        seen.insert(tip);
        asked.append(tip);
        input.append(tip.toLatin1()).append("^{commit}\n");
    }
    if (asked.isEmpty())
        return named;
    const Git_process_result run = run_git_capped_stdout_with_input(
        repository, {QStringLiteral("cat-file"), QStringLiteral("--batch-check")}, input,
        branch_listing_byte_limit, branch_listing_line_limit, QStringLiteral("Branch tip commit lookup"),
        QStringLiteral("git_branch_tips"), branch_git_deadline_ms, cancel);
    if (!run.succeeded)
        return named;
    const QList<QByteArray> lines = output_lines(run.standard_output);
    // The batch answers one line per request in the same order, so the index pairs them. A
    // "missing" answer does not have the three fields of id, type and size, and its tip is
    // skipped.
    for (qsizetype i = 0; i < asked.size() && i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).split(' ');
        const QString commit = QString::fromLatin1(fields.value(0));
        if (fields.size() == 3 && fields.at(1) == "commit" && is_full_object_id(commit))
            named.insert(asked.at(i), commit);
    }
    return named;
}

Ancestry_walks::Ancestry_walks(QString repository, std::function<bool()> given_cancel)
    : repository(std::move(repository))
{
    // The predicate holds the shared flag itself, not a pointer to this object, so its copies in
    // the walk threads see the stop.
    cancel = [given_cancel = std::move(given_cancel), stop = stopped] {
        return stop->load(std::memory_order_acquire) || (given_cancel && given_cancel());
    };
}

// A walk nobody took (a likely default that was not the default after all) is stopped, not awaited.
Ancestry_walks::~Ancestry_walks()
{
    // Must come before the waits: the walks learn of the stop through this flag, and waiting first
    // would last until they ended by themselves.
    stopped->store(true, std::memory_order_release);
    for (auto& [descendant, walk] : walks)
        walk.wait();
}

void Ancestry_walks::start(const QString& descendant)
{
    const QMutexLocker lock(&mutex);
    if (walks.count(descendant))
        return;
    // The thread gets its own copies of the repository and the predicate and so touches no member
    // outside the lock.
    walks.emplace(descendant,
                  std::async(std::launch::async, [repository = repository, cancel = cancel, descendant] {
                      return std::make_shared<Reachable_commits>(
                          read_reachable_commits(repository, descendant, cancel));
                  }).share());
}

// The reference points into the result that the map's future owns. Entries are never removed, so
// it stays valid as long as this object lives.
const Reachable_commits& Ancestry_walks::take(const QString& descendant)
{
    start(descendant);
    std::shared_future<std::shared_ptr<Reachable_commits>> walk;
    {
        // Only the copying of the future is locked; waiting under the lock would block other
        // threads that want to start walks.
        const QMutexLocker lock(&mutex);
        walk = walks.at(descendant);
    }
    return *walk.get();
}

}
