/*
 * Answers three kinds of read request about a git repository as JSON. A served request first goes
 * through open_repository, which points libgit2 at the configuration files named in the request,
 * opens the repository and checks who owns it; a failure there is returned as the answer. After
 * that, "open" and "metadata" read through libgit2, while "status" runs the git program and
 * converts its parsed output. The configuration search paths are global to libgit2 in this
 * process, so they have to be set before a repository or the default configuration is opened.
 */
#include "git/reader_helper/git_repository_answers.h"

#include "git/porcelain_v2_parser.h"
#include "git/reader_helper/child_run.h"
#include "git/reader_helper/helper_response.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <git2.h>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::reader_helper {

namespace {

// Frees the libgit2 handle with its owner, which also covers the return in open_repository that
// refuses an already opened repository.
struct Repository_deleter {
    void operator()(git_repository* repository) const { git_repository_free(repository); }
};
using Repository_handle = std::unique_ptr<git_repository, Repository_deleter>;

// Either `repository` is set, or it is null and `failure` holds the finished response. Callers
// test the handle to tell the two apart.
struct Opened_repository {
    Repository_handle repository;
    QJsonObject failure;
};

// libgit2 gives null as the worktree of a bare repository, which becomes an empty string here. It
// also ends directories with a slash; cleaning turns "/r/.git/" into "/r/.git", so that paths can
// be compared as text.
QString clean_directory(const char* path)
{
    return path ? QDir::cleanPath(QString::fromUtf8(path)) : QString();
}

// libgit2 owns the message and may replace it on a later call, so the text is copied into a
// QString at once.
QString last_git_error_text()
{
    const git_error* error = git_error_last();
    return error && error->message ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
}

// Points libgit2 at the configuration files that the selected git reads, so both judge ownership alike.
void apply_configuration_search_paths(const QJsonObject& request)
{
    // A value that is not an array leaves libgit2's search path for the level as it was. An array
    // without a matching file sets an empty path, so that the level finds no file at all.
    const auto set_level = [](int level, const QJsonValue& value, const QString& file_name, bool xdg) {
        if (!value.isArray())
            return;
        QString directory;
        for (const QJsonValue& entry : value.toArray()) {
            const QFileInfo file(entry.toString());
            // libgit2 wants a directory and looks for its own fixed file name in it, so
            // "/home/u/.gitconfig" yields "/home/u". The plain name "config" is too common to go
            // by, hence the XDG level also asks for a parent called git, as in
            // "/home/u/.config/git/config". The first match wins.
            if (file.fileName() == file_name &&
                (!xdg || QFileInfo(file.absolutePath()).fileName() == u"git")) {
                directory = file.absolutePath();
                break;
            }
        }
        git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, directory.toUtf8().constData());
    };
    // git's global level can consist of two files, while libgit2 has a separate level for each.
    // The same list is therefore searched twice, by different file names.
    const QJsonValue global = request.value(QStringLiteral("config_global_paths"));
    set_level(GIT_CONFIG_LEVEL_GLOBAL, global, QStringLiteral(".gitconfig"), false);
    set_level(GIT_CONFIG_LEVEL_XDG, global, QStringLiteral("config"), true);
    set_level(GIT_CONFIG_LEVEL_SYSTEM, request.value(QStringLiteral("config_system_paths")),
              QStringLiteral("gitconfig"), false);
}

// The first of the worktree, its ".git" entry and the git directory that another user owns; empty when none.
QString foreign_owned_path(git_repository* repository)
{
    // A bare repository has no worktree, so its git directory is the only candidate. In a linked
    // worktree ".git" and the git directory are different paths, and both are looked at.
    QStringList candidates;
    if (const char* workdir = git_repository_workdir(repository)) {
        candidates << clean_directory(workdir);
        candidates << QDir(candidates.first()).filePath(QStringLiteral(".git"));
    }
    candidates << clean_directory(git_repository_path(repository));
    for (const QString& candidate : candidates) {
        struct stat info {};
        // lstat does not follow links: for a ".git" that is a symbolic link, the owner of the link
        // counts and not the owner of its target.
        if (::lstat(QFile::encodeName(candidate).constData(), &info) == 0 && info.st_uid != ::geteuid())
            return candidate;
    }
    return {};
}

// safe.directory from the protected configuration (the default files hold no repository-local level), with
// git's "*" and empty-value reset.
bool marked_safe(const QString& directory)
{
    // The default configuration is found through the search paths set by
    // apply_configuration_search_paths, so that call has to come first. If it cannot be opened, no
    // directory counts as marked.
    git_config* config = nullptr;
    if (git_config_open_default(&config) != 0)
        return false;
    QStringList values;
    git_config_iterator* iterator = nullptr;
    if (git_config_multivar_iterator_new(&iterator, config, "safe.directory", nullptr) == 0) {
        git_config_entry* entry = nullptr;
        // The entries belong to the iterator and are not freed one by one. An empty value discards
        // what was read before it: "/a", "", "/b" leaves just "/b".
        while (git_config_next(&entry, iterator) == 0) {
            const QString value = QString::fromUtf8(entry->value ? entry->value : "");
            if (value.isEmpty())
                values.clear();
            else
                values << value;
        }
        git_config_iterator_free(iterator);
    }
    git_config_free(config);
    // Both sides are cleaned, so the value "/r/" matches the directory "/r". The comparison is by
    // text and resolves no links.
    const QString clean = QDir::cleanPath(directory);
    return std::any_of(values.cbegin(), values.cend(), [&clean](const QString& value) {
        return value == u"*" || QDir::cleanPath(value) == clean;
    });
}

Opened_repository open_repository(const Helper_request& request)
{
    apply_configuration_search_paths(request.request);
    Opened_repository opened;
    git_repository* raw = nullptr;
    // With flags 0 libgit2 also searches the parent directories, so a path deep inside a worktree
    // opens the repository around it.
    const int code = git_repository_open_ext(&raw, request.path.toUtf8().constData(), 0, nullptr);
    // A missing repository is a definite answer and gets an error code. The other open errors
    // below are reported as unsupported instead, which tells the caller that the request may still
    // be served another way.
    if (code == GIT_ENOTFOUND) {
        opened.failure = failure_response(QStringLiteral("%1 is not a git repository.").arg(request.path),
                                          QStringLiteral("repository_not_found"));
        return opened;
    }
    if (code != 0) {
        // Formats this library does not read (newer extensions, reftable) are left to git itself.
        opened.failure = unsupported_response(QStringLiteral("repository_format"));
        opened.failure.insert(QStringLiteral("error"), last_git_error_text());
        return opened;
    }
    Repository_handle repository(raw);
    const QString blocking = foreign_owned_path(repository.get());
    const char* workdir = git_repository_workdir(repository.get());
    // A foreign owner alone does not refuse the repository. safe.directory is compared with the
    // worktree, or with the git directory of a bare repository, whichever candidate was foreign:
    // if "/r/.git" belongs to someone else, the value "/r" accepts it.
    if (!blocking.isEmpty() &&
        !marked_safe(workdir ? clean_directory(workdir)
                             : clean_directory(git_repository_path(repository.get())))) {
        opened.failure = failure_response(
            QStringLiteral("The repository at %1 is owned by another user and is not marked as safe.")
                .arg(blocking),
            QStringLiteral("repository_ownership_unavailable"));
        // Gives the foreign path as a field of its own, so that it need not be cut out of the
        // error text.
        opened.failure.insert(QStringLiteral("ownership"), QJsonObject{{QStringLiteral("version"), 1},
                                                                       {QStringLiteral("path"), blocking}});
        return opened;
    }
    opened.repository = std::move(repository);
    return opened;
}

QJsonObject open_values(git_repository* repository)
{
    const QString git_directory = clean_directory(git_repository_path(repository));
    const QString common_directory = clean_directory(git_repository_commondir(repository));
    // The two directories differ in a linked worktree, whose git directory lies below "worktrees"
    // in the common one. Both are listed then; otherwise the single directory appears once.
    QJsonArray directories{git_directory};
    if (common_directory != git_directory)
        directories.append(common_directory);
    // Without a worktree the git directory serves as the identity of the repository.
    const char* workdir = git_repository_workdir(repository);
    return QJsonObject{
        {QStringLiteral("git_directory"), git_directory},
        {QStringLiteral("common_directory"), common_directory},
        {QStringLiteral("directories"), directories},
        {QStringLiteral("repo_identity"), workdir ? clean_directory(workdir) : git_directory},
        {QStringLiteral("bare"), git_repository_is_bare(repository) != 0},
    };
}

std::vector<std::string> status_arguments(const Helper_request& request)
{
    // The empty core.fsmonitor switches the file monitor off for this run, whatever the
    // configuration says. With -z records end in NUL and paths come unquoted, so names with spaces
    // or line breaks arrive unchanged.
    std::vector<std::string> arguments = {
        "-c",     "core.fsmonitor=", "-C", request.path.toStdString(), "-c", "status.renames=true",
        "status", "--porcelain=v2",  "-z", "--untracked-files=all",
    };
    if (request.options.value(QStringLiteral("include_ignored")).toBool())
        arguments.emplace_back("--ignored=matching");
    arguments.emplace_back("--");
    // "top" anchors the path at the worktree root even though -C may point below it, and "literal"
    // keeps characters such as "*" in a directory name from acting as patterns. With neither
    // option given, nothing follows "--" and git reports the whole tree.
    const QString relative_directory = request.options.value(QStringLiteral("relative_directory")).toString();
    // git pairs renames only among the paths it is asked about, so a file moved out of the
    // directory would look like a plain deletion. The empty top path covers the whole tree and
    // keeps such pairs. The answer then holds entries outside relative_directory too, since they
    // are not filtered here.
    if (request.options.value(QStringLiteral("preserve_cross_scope_renames")).toBool())
        arguments.emplace_back(":(top,literal)");
    else if (!relative_directory.isEmpty())
        arguments.push_back(QString(QStringLiteral(":(top,literal)") + relative_directory).toStdString());
    return arguments;
}

// The two states are turned into strings because JSON has no type for a single character.
QJsonObject status_entry_json(const vcs::Status_entry& entry)
{
    return QJsonObject{
        {QStringLiteral("path"), entry.path},
        {QStringLiteral("original_path"), entry.original_path},
        {QStringLiteral("submodule"), entry.submodule},
        {QStringLiteral("head_mode"), entry.head_mode},
        {QStringLiteral("index_mode"), entry.index_mode},
        {QStringLiteral("worktree_mode"), entry.worktree_mode},
        {QStringLiteral("head_oid"), entry.head_oid},
        {QStringLiteral("index_oid"), entry.index_oid},
        {QStringLiteral("index_state"), QString(entry.index_state)},
        {QStringLiteral("worktree_state"), QString(entry.worktree_state)},
        {QStringLiteral("untracked"), entry.untracked},
        {QStringLiteral("ignored"), entry.ignored},
        {QStringLiteral("conflicted"), entry.conflicted},
    };
}

// git's own status walk is multi-threaded and caches untracked directories; libgit2's is neither.
QJsonObject answer_status(const Helper_request& request)
{
    // The repository has already been opened and its owner checked through libgit2 by now. The
    // child finds it again by itself from the request's path.
    const Child_run run = run_child("git", status_arguments(request));
    if (!run.started)
        return failure_response(QStringLiteral("The repository reader could not start git."),
                                QStringLiteral("git_unavailable"));
    // git normally explains a failure on standard error; the exit code stands in when that text is
    // empty.
    if (run.exit_code != 0) {
        const QString detail = QString::fromUtf8(run.standard_error).trimmed();
        return failure_response(
            QStringLiteral("Git working-tree status failed: %1")
                .arg(detail.isEmpty() ? QStringLiteral("exit code %1").arg(run.exit_code) : detail),
            QStringLiteral("git_status_failed"));
    }
    const vcs::Status_snapshot snapshot =
        vcs::parse_status_porcelain_v2(QByteArray::fromStdString(run.standard_output), false);
    // A parse error fails the whole request with the parser's own text and code, so a partly read
    // status is not passed off as complete.
    if (!snapshot.ok)
        return failure_response(snapshot.error, snapshot.error_code);
    QJsonArray entries;
    for (const vcs::Status_entry& entry : snapshot.entries)
        entries.append(status_entry_json(entry));
    return success_response(QJsonObject{{QStringLiteral("entries"), entries}});
}

// Keeps the order of insertion and skips what is not a directory now. The ".git" of a linked
// worktree is a file and drops out here. Duplicates are found by comparing cleaned absolute paths.
void add_existing_directory(QJsonArray& directories, const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!directories.contains(clean))
        directories.append(clean);
}

QString reference_storage(git_repository* repository)
{
    git_config* config = nullptr;
    // git_config_get_string works on a snapshot and refuses a live configuration. Its result
    // points into the snapshot, so the value has to be copied before the snapshot is freed.
    // "files" is the answer when the key is absent or cannot be read.
    if (git_repository_config_snapshot(&config, repository) != 0)
        return QStringLiteral("files");
    const char* value = nullptr;
    QString storage = QStringLiteral("files");
    if (git_config_get_string(&value, config, "extensions.refstorage") == 0 && value)
        storage = QString::fromUtf8(value).trimmed();
    git_config_free(config);
    return storage;
}

// Accepts local branches, remote-tracking branches and replacement refs:
// "refs/remotes/origin/main" passes, "refs/tags/v1" does not.
bool family_reference_name(const char* name)
{
    const QLatin1String prefixes[] = {QLatin1String("refs/heads/"), QLatin1String("refs/remotes/"),
                                      QLatin1String("refs/replace/")};
    const QString text = QString::fromUtf8(name);
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&text](QLatin1String prefix) { return text.startsWith(prefix); });
}

// No value means that the listing failed; an empty array means that no reference had one of the
// wanted prefixes.
std::optional<QJsonArray> common_references(git_repository* repository)
{
    git_reference_iterator* iterator = nullptr;
    if (git_reference_iterator_new(&iterator, repository) != 0)
        return std::nullopt;
    QList<QJsonObject> references;
    git_reference* reference = nullptr;
    int code = 0;
    while ((code = git_reference_next(&reference, iterator)) == 0) {
        const char* name = git_reference_name(reference);
        if (family_reference_name(name)) {
            QString oid;
            QString target;
            // An entry carries a target or an object id, not both: "refs/remotes/origin/HEAD"
            // usually names "refs/remotes/origin/main" and leaves oid empty.
            if (git_reference_type(reference) == GIT_REFERENCE_SYMBOLIC) {
                target = QString::fromUtf8(git_reference_symbolic_target(reference));
            } else if (const git_oid* id = git_reference_target(reference)) {
                char hex[GIT_OID_HEXSZ + 1] = {};
                git_oid_tostr(hex, sizeof hex, id);
                oid = QString::fromLatin1(hex);
            }
            references.append(QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name)},
                                          {QStringLiteral("oid"), oid},
                                          {QStringLiteral("symbolic_target"), target}});
        }
        // `name` points into the reference, so it must not be used after this call. The entry
        // above holds copies.
        git_reference_free(reference);
    }
    git_reference_iterator_free(iterator);
    // GIT_ITEROVER is the normal end of the walk. After another code the list may lack references,
    // so it is dropped as a whole.
    if (code != GIT_ITEROVER)
        return std::nullopt;
    // Sorts by UTF-8 bytes. Comparing QStrings directly would go by UTF-16 units and order some
    // names differently: U+FF01 comes before U+1F600 in bytes but after it in UTF-16.
    std::sort(references.begin(), references.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return a.value(QStringLiteral("name")).toString().toUtf8() <
               b.value(QStringLiteral("name")).toString().toUtf8();
    });
    QJsonArray array;
    for (const QJsonObject& reference : references)
        array.append(reference);
    return array;
}

QJsonObject answer_metadata(git_repository* repository, const Helper_request& request)
{
    const QString git_directory = clean_directory(git_repository_path(repository));
    const QString common_directory = clean_directory(git_repository_commondir(repository));

    // Only directories that exist at this moment are listed. A plain repository at "/r" with loose
    // references gives "/r/.git", "/r/.git/refs" and "/r/.git/refs/heads"; its git and common
    // directories are equal, and the repeats are dropped.
    QJsonArray directories;
    if (const char* workdir = git_repository_workdir(repository))
        add_existing_directory(directories, QDir(clean_directory(workdir)).filePath(QStringLiteral(".git")));
    add_existing_directory(directories, git_directory);
    add_existing_directory(directories, common_directory);
    for (const QString& base : {git_directory, common_directory})
        for (const char* sub : {"refs", "refs/heads", "reftable"})
            add_existing_directory(directories, QDir(base).filePath(QLatin1String(sub)));

    // Reads HEAD itself without following it, which names the branch even before its first commit.
    // A detached HEAD leaves current_ref empty.
    QString current_ref;
    git_reference* head = nullptr;
    if (git_reference_lookup(&head, repository, "HEAD") == 0) {
        if (git_reference_type(head) == GIT_REFERENCE_SYMBOLIC)
            current_ref = QString::fromUtf8(git_reference_symbolic_target(head));
        git_reference_free(head);
    }
    QString head_oid;
    git_oid id;
    // This lookup does follow HEAD to an object. It fails on a branch without commits, which
    // leaves head_oid empty while current_ref is set.
    if (git_reference_name_to_id(&id, repository, "HEAD") == 0) {
        char hex[GIT_OID_HEXSZ + 1] = {};
        git_oid_tostr(hex, sizeof hex, &id);
        head_oid = QString::fromLatin1(hex);
    }

    const QString storage = reference_storage(repository);
    QJsonObject values{
        {QStringLiteral("git_directory"), git_directory},
        {QStringLiteral("common_directory"), common_directory},
        {QStringLiteral("current_ref"), current_ref},
        {QStringLiteral("head_oid"), head_oid},
        {QStringLiteral("ref_storage"), storage},
        {QStringLiteral("directories"), directories},
    };
    // A caller that already holds the references of this common directory can name it and spare
    // the listing. The match is by exact text and counts only for "files" storage. On reuse the
    // answer has no common_refs, and family_reused is true.
    const bool reuse =
        storage == u"files" &&
        request.options.value(QStringLiteral("reuse_family_directory")).toString() == common_directory;
    values.insert(QStringLiteral("family_reused"), reuse);
    if (!reuse) {
        const std::optional<QJsonArray> references = common_references(repository);
        if (!references)
            return failure_response(QStringLiteral("The repository's references could not be listed: %1")
                                        .arg(last_git_error_text()),
                                    QStringLiteral("repository_references_failed"));
        values.insert(QStringLiteral("common_refs"), *references);
        values.insert(QStringLiteral("common_refs_complete"), true);
    }
    return success_response(values);
}

}

QJsonObject answer_git_repository(const Helper_request& request)
{
    // Checked before the open, so an operation not served here is reported as unsupported even if
    // the path holds no repository.
    const bool served =
        request.operation == u"open" || request.operation == u"status" || request.operation == u"metadata";
    if (!served)
        return unsupported_response(QStringLiteral("helper_operation_unsupported"));
    const Opened_repository opened = open_repository(request);
    if (!opened.repository)
        return opened.failure;
    if (request.operation == u"open")
        return success_response(open_values(opened.repository.get()));
    if (request.operation == u"status")
        return answer_status(request);
    // The check at the top let three operations through and two have returned, so this can only be
    // "metadata".
    return answer_metadata(opened.repository.get(), request);
}

}
