/*
 * Finds the directories to watch for HEAD and reference changes, along with the repository's
 * present metadata. The repository reader is asked first and its answer is checked field by field;
 * if it reports the request as unsupported, and the repository is not a jj workspace, a series of
 * git commands gathers the same data. Both routes validate references through one function and can
 * hand back the caller's family object instead of building a new one. A failed answer may still
 * list directories, so callers must look at the error and not at whether fields are filled.
 */
#include "git/git_metadata_watch_paths.h"

#include "git/git_capabilities.h"
#include "git/git_command.h"
#include "git/process_run.h"
#include "git/repository_markers.h"
#include "git/repository_reader.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <optional>

namespace sorvane {

namespace {

constexpr qint64 metadata_output_limit = 1048576;

const QString cancelled_text = QStringLiteral("Repository metadata acquisition was cancelled");
const QString incomplete_text = QStringLiteral("Repository reader returned incomplete metadata dependencies");

// An empty string passes. That lets a symbolic reference or an unborn HEAD go without an object
// id, and callers that need one must test for emptiness themselves.
bool lower_hex(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
               (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

bool holds_line_breaking_character(const QString& text)
{
    return text.contains(QChar(0)) || text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')) ||
           text.contains(QLatin1Char('\t'));
}

// Checks the references and stores them in the family. On false the family may already hold some
// replace_refs, so the caller has to discard it.
bool set_family_references(Git_family_metadata& family, const QJsonArray& references)
{
    QSet<QString> names;
    for (const QJsonValue& element : references) {
        const QJsonObject reference = element.toObject();
        const QString name = reference.value(QStringLiteral("name")).toString();
        const QString oid = reference.value(QStringLiteral("oid")).toString();
        const QJsonValue target_value = reference.value(QStringLiteral("symbolic_target"));
        const QString target = target_value.toString();
        const bool known_prefix = name.startsWith(QLatin1String("refs/heads/")) ||
                                  name.startsWith(QLatin1String("refs/remotes/")) ||
                                  name.startsWith(QLatin1String("refs/replace/"));
        // A repeated name is refused as well as an unknown prefix, so each reference has one
        // entry. Refusing line breaks and NUL here also protects the separators used in
        // replace_refs below.
        if (!known_prefix || holds_line_breaking_character(name) || names.contains(name))
            return false;
        names.insert(name);
        // Exactly one of object id and symbolic target must be set; both or neither is refused.
        // The target must also be present as a string, even when it is empty.
        if (oid.isEmpty() == target.isEmpty() || !lower_hex(oid))
            return false;
        if (!target_value.isString() || holds_line_breaking_character(target))
            return false;
        // Each replace reference becomes its name, a NUL, its value and a newline. The value is
        // the object id, or "ref: " and the target for a symbolic one, so the two kinds cannot be
        // mistaken for each other.
        if (name.startsWith(QLatin1String("refs/replace/"))) {
            family.replace_refs += name.toUtf8() + '\0';
            family.replace_refs += target.isEmpty() ? oid.toUtf8() : QByteArray("ref: ") + target.toUtf8();
            family.replace_refs += '\n';
        }
    }
    family.common_refs = references;
    return true;
}

// Turns the reader's answer into ours. Fields are copied before success is checked, so a failed
// read still passes on whatever directories it named.
Git_metadata_watch_paths from_reader(const Repository_read_result& result, const QString& repository,
                                     const std::shared_ptr<const Git_family_metadata>& family)
{
    Git_metadata_watch_paths answer;
    answer.settled = result.settled;
    answer.error_code = result.error_code;
    const QJsonObject& values = result.values;
    const bool family_reused = values.value(QStringLiteral("family_reused")).toBool(false);
    // Drops the family but keeps the directories gathered so far, so the error and the paths
    // travel together.
    const auto incomplete = [&answer]() {
        answer.error = incomplete_text;
        answer.family.reset();
        return answer;
    };

    // The shape is judged only for a successful read, as a failed one may lack any of these
    // values. The reference list is not required when the reader says the family was reused.
    bool shape_ok = true;
    if (result.ok) {
        for (const char* key :
             {"git_directory", "common_directory", "current_ref", "head_oid", "ref_storage"})
            shape_ok = shape_ok && values.value(QLatin1String(key)).isString();
        shape_ok = shape_ok && values.value(QStringLiteral("directories")).isArray();
        if (!family_reused)
            shape_ok = shape_ok && values.value(QStringLiteral("common_refs")).isArray() &&
                       values.value(QStringLiteral("common_refs_complete")).isBool();
    }
    answer.git_directory = values.value(QStringLiteral("git_directory")).toString();
    answer.common_directory = values.value(QStringLiteral("common_directory")).toString();
    answer.current_ref = values.value(QStringLiteral("current_ref")).toString();
    answer.head_oid = values.value(QStringLiteral("head_oid")).toString();
    bool directories_ok = true;
    for (const QJsonValue& directory : values.value(QStringLiteral("directories")).toArray()) {
        // A relative path would depend on the process's working directory. The first bad entry
        // ends the loop, and the ones before it stay in the answer.
        if (!directory.isString() || QDir::isRelativePath(directory.toString())) {
            directories_ok = false;
            break;
        }
        answer.directories.append(directory.toString());
    }

    if (!result.ok || result.cancelled || !result.settled) {
        answer.error = result.error.isEmpty() ? QStringLiteral("Repository metadata could not be resolved")
                                              : result.error;
        // Adds the repository's marker when it is a directory, so that a failed answer can still
        // offer something to watch.
        const QString marker = repository_marker_path(repository);
        if (QFileInfo(marker).isDir() && !answer.directories.contains(marker))
            answer.directories.append(marker);
        return answer;
    }
    if (!shape_ok || !directories_ok)
        return incomplete();

    // Both metadata directories must be absolute and appear in the watch list, otherwise changes
    // in them could go unnoticed. An empty current_ref stands for a detached HEAD and an empty
    // head_oid for a branch without commits; both are valid.
    const bool consistent =
        !QDir::isRelativePath(answer.git_directory) && !QDir::isRelativePath(answer.common_directory) &&
        answer.directories.contains(answer.git_directory) &&
        answer.directories.contains(answer.common_directory) &&
        (answer.current_ref.isEmpty() || answer.current_ref.startsWith(QLatin1String("refs/"))) &&
        lower_hex(answer.head_oid);
    if (!consistent)
        return incomplete();

    const QString storage = values.value(QStringLiteral("ref_storage")).toString();
    if (family_reused) {
        // A claim of reuse counts only if the caller did pass a family and it matches in directory
        // and storage; otherwise there would be no references to return.
        if (!family || family->common_directory != answer.common_directory || family->ref_storage != storage)
            return incomplete();
        answer.family = family;
        return answer;
    }
    auto built = std::make_shared<Git_family_metadata>();
    built->common_directory = answer.common_directory;
    built->ref_storage = storage;
    built->common_refs_complete = values.value(QStringLiteral("common_refs_complete")).toBool(false);
    if (!set_family_references(*built, values.value(QStringLiteral("common_refs")).toArray()))
        return incomplete();
    answer.family = std::move(built);
    // An unfamiliar storage sets an error but leaves the family in place, unlike the installed-git
    // route, which gives no family once an error is set.
    if (storage != u"jj" && storage != u"reftable" && storage != u"files")
        answer.error =
            QStringLiteral("Git reference storage %1 requires conservative reconciliation").arg(storage);
    return answer;
}

// The installed-git route: each step runs one git command and records its failure in the answer.
class Installed_git_query {
public:
    Installed_git_query(const QString& repository, std::function<bool()> cancel)
        : repository(repository), cancel(std::move(cancel))
    {
    }

    Git_metadata_watch_paths run(const std::shared_ptr<const Git_family_metadata>& family);

private:
    void add_directory(const QString& path);
    std::optional<QByteArray> metadata_run(const QStringList& arguments, bool accept_exit_one,
                                           std::optional<qint64> stdout_limit);
    QString absolute_directory(const QStringList& arguments);

    QString repository;
    std::function<bool()> cancel;
    // Filled in step by step by the methods. Its settled flag and error also steer later steps, so
    // an object serves a single run.
    Git_metadata_watch_paths answer;
};

// Skips paths that are not existing directories, and stores the rest absolute and cleaned so that
// the duplicate test compares like with like. In a linked worktree ".git" is a file and is
// therefore left out.
void Installed_git_query::add_directory(const QString& path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (!answer.directories.contains(clean))
        answer.directories.append(clean);
}

// Nothing when the run failed or exited 1 where that is accepted; the output otherwise.
std::optional<QByteArray> Installed_git_query::metadata_run(const QStringList& arguments,
                                                            bool accept_exit_one,
                                                            std::optional<qint64> stdout_limit)
{
    // Once a process has been left unsettled, no further command is started in this query; settled
    // is never set back to true.
    if (!answer.settled) {
        answer.error = QStringLiteral("Repository metadata process custody is unsettled");
        answer.error_code = QStringLiteral("process_custody_unsettled");
        return std::nullopt;
    }
    if (cancel && cancel()) {
        answer.error = cancelled_text;
        answer.error_code = QStringLiteral("cancelled");
        return std::nullopt;
    }
    Process_options options;
    options.environment = git_process_environment(Git_credential_policy::non_interactive);
    options.timeout_ms = -1;
    options.start_timeout_ms = 10000;
    options.cancellation_predicate = cancel;
    options.stdout_byte_limit = stdout_limit;
    options.stderr_byte_limit = metadata_output_limit;
    options.stderr_overflow = Stderr_overflow::keep_head;
    options.label = QStringLiteral("Git metadata resolution");
    options.error_prefix = QStringLiteral("metadata_probe");
    const Git_process_result run = run_process(
        QStringLiteral("git"),
        git_command_arguments(repository, arguments, Git_credential_policy::non_interactive), options);
    if (!run.custody_settled)
        answer.settled = false;
    if (run.succeeded)
        return run.standard_output;
    // Exit code 1 is how these git commands say "no such value", for instance symbolic-ref on a
    // detached HEAD. Where the caller accepts it, nothing is returned and no error is recorded; a
    // later failure overwrites an earlier error.
    const bool exited_one =
        run.normal_exit && run.exit_code == 1 && run.state == Process_result_state::finished;
    if (!(accept_exit_one && exited_one))
        answer.error = QStringLiteral("Git could not resolve metadata dependencies: %1").arg(run.error);
    return std::nullopt;
}

// Gives an empty string on failure or for a path that is not absolute.
QString Installed_git_query::absolute_directory(const QStringList& arguments)
{
    const std::optional<QByteArray> output = metadata_run(arguments, false, metadata_output_limit);
    if (!output)
        return {};
    QString text = QString::fromUtf8(*output);
    // Only the one newline that git adds is removed. Trimming would damage a directory name that
    // ends in whitespace.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return QDir::isAbsolutePath(text) ? QDir::cleanPath(text) : QString();
}

Git_metadata_watch_paths Installed_git_query::run(const std::shared_ptr<const Git_family_metadata>& family)
{
    add_directory(QDir(repository).filePath(QStringLiteral(".git")));
    answer.git_directory =
        absolute_directory({QStringLiteral("rev-parse"), QStringLiteral("--absolute-git-dir")});
    // If the option is not available, the common directory stays empty and the directory check
    // below turns that into an error.
    if (answer.settled && !(cancel && cancel()) &&
        git_capability_available(Git_capability::rev_parse_path_format, cancel, -1)) {
        answer.common_directory =
            absolute_directory({QStringLiteral("rev-parse"), QStringLiteral("--path-format=absolute"),
                                QStringLiteral("--git-common-dir")});
    }
    // An error already recorded by a command is more precise, so it is kept.
    if (answer.error.isEmpty() &&
        (!QFileInfo(answer.git_directory).isDir() || !QFileInfo(answer.common_directory).isDir()))
        answer.error = QStringLiteral("Git could not resolve the worktree and shared metadata directories");
    // Added before the error return, so a failed answer still lists what was found. In a main
    // worktree both bases are the same directory and the second pass adds nothing new.
    add_directory(answer.git_directory);
    add_directory(answer.common_directory);
    for (const QString& base : {answer.git_directory, answer.common_directory})
        if (!base.isEmpty())
            for (const char* sub : {"refs", "refs/heads", "reftable"})
                add_directory(QDir(base).filePath(QLatin1String(sub)));
    if (!answer.error.isEmpty())
        return answer;

    // No output without an error means a detached HEAD, and current_ref stays empty.
    if (const auto output =
            metadata_run({QStringLiteral("symbolic-ref"), QStringLiteral("--quiet"), QStringLiteral("HEAD")},
                         true, metadata_output_limit)) {
        answer.current_ref = QString::fromUtf8(*output).trimmed();
        if (!answer.current_ref.startsWith(QLatin1String("refs/")) ||
            answer.current_ref.contains(QLatin1Char('\n')) || answer.current_ref.contains(QLatin1Char('\r')))
            answer.error = QStringLiteral("Git returned an invalid HEAD reference");
    }
    if (const auto output = metadata_run({QStringLiteral("rev-parse"), QStringLiteral("--verify"),
                                          QStringLiteral("--quiet"), QStringLiteral("HEAD")},
                                         true, metadata_output_limit)) {
        answer.head_oid = QString::fromUtf8(*output).trimmed();
        // The separate test for emptiness is needed because lower_hex accepts an empty string. A
        // branch without commits exits with 1 and does not get here.
        if (answer.head_oid.isEmpty() || !lower_hex(answer.head_oid))
            answer.error = QStringLiteral("Git returned an invalid HEAD object name");
    }
    auto built = std::make_shared<Git_family_metadata>();
    built->common_directory = answer.common_directory;
    const auto storage = metadata_run(
        {QStringLiteral("config"), QStringLiteral("--get"), QStringLiteral("extensions.refStorage")}, true,
        metadata_output_limit);
    // An unset key means the "files" storage. A real failure also ends up with this value, but its
    // recorded error keeps the family from being set.
    built->ref_storage = storage ? QString::fromUtf8(*storage).trimmed() : QStringLiteral("files");
    if (built->ref_storage != u"reftable" && built->ref_storage != u"files")
        answer.error = QStringLiteral("Git reference storage %1 requires conservative reconciliation")
                           .arg(built->ref_storage);

    // With a matching family the listing is skipped, so the references returned are exactly those
    // the caller passed in.
    if (family && answer.error.isEmpty() && family->common_directory == answer.common_directory &&
        family->ref_storage == built->ref_storage) {
        answer.family = family;
        return answer;
    }

    // Each line holds name, object id and symbolic target divided by NUL, which a reference name
    // cannot contain. No output limit is passed, as the listing grows with the number of
    // references.
    const auto listing = metadata_run(
        {QStringLiteral("for-each-ref"), QStringLiteral("--format=%(refname)%00%(objectname)%00%(symref)"),
         QStringLiteral("refs/heads"), QStringLiteral("refs/remotes"), QStringLiteral("refs/replace")},
        false, std::nullopt);
    if (listing) {
        QJsonArray references;
        bool well_formed = true;
        for (const QByteArray& line : listing->split('\n')) {
            if (line.isEmpty())
                continue;
            const QList<QByteArray> parts = line.split('\0');
            if (parts.size() != 3) {
                well_formed = false;
                break;
            }
            // For a symbolic reference git also prints the object it resolves to. That id is
            // dropped, because set_family_references refuses an entry with both.
            references.append(QJsonObject{
                {QStringLiteral("name"), QString::fromUtf8(parts[0])},
                {QStringLiteral("oid"), parts[2].isEmpty() ? QString::fromUtf8(parts[1]) : QString()},
                {QStringLiteral("symbolic_target"), QString::fromUtf8(parts[2])},
            });
        }
        if (!well_formed || !set_family_references(*built, references))
            answer.error = QStringLiteral("Git returned invalid common references");
    }
    // The family is published only when every step went well, so a partly checked list never
    // reaches the caller.
    if (answer.error.isEmpty())
        answer.family = std::move(built);
    return answer;
}

}

// Cancellation is tested before the reader is called, and a null cancel means the call cannot be
// cancelled.
Git_metadata_watch_paths git_metadata_watch_paths(Repository_reader& reader, const QString& repository,
                                                  std::function<bool()> cancel,
                                                  std::shared_ptr<const Git_family_metadata> family)
{
    if (cancel && cancel()) {
        Git_metadata_watch_paths answer;
        answer.error = cancelled_text;
        answer.error_code = QStringLiteral("cancelled");
        return answer;
    }
    QJsonObject options;
    // Reuse is offered to the reader only for "files" storage; with any other storage the reader
    // is not given a directory to reuse.
    if (family && family->ref_storage == u"files")
        options.insert(QStringLiteral("reuse_family_directory"), family->common_directory);
    const Repository_read_result result =
        reader.read(Repository_read_operation::metadata, repository, options, cancel, -1);
    // Git is started only after a settled, uncancelled refusal by the reader. Any other result,
    // including an unsupported jj workspace, goes through from_reader.
    if (result.settled && result.unsupported && !result.cancelled && !is_jj_workspace(repository))
        return Installed_git_query(repository, cancel).run(family);
    return from_reader(result, repository, family);
}

}
