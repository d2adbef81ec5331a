/*
 * Answers the viewer's calls from data the test has set, without running git. Most invokables go
 * through one recorder, which appends the call, announces it and looks up a reply by method name;
 * the configuration calls also read or write a map in memory. No request starts work or changes a
 * loading flag or result property, so a test sets those itself.
 */
#include "tests/qml/fake_git_log_manager.h"

#include <QJSValue>

namespace sorvane::test {

Fake_git_log_manager::Fake_git_log_manager(QObject* parent) : QObject(parent) {}

// The call is appended before the signal, so a handler already finds it in `calls`. The answer is
// looked up after the signal, by name alone: the arguments have no influence on it.
QVariant Fake_git_log_manager::record(const QString& name, const QVariantList& arguments)
{
    calls.append(QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("args"), arguments}});
    Q_EMIT calls_changed();
    if (answers.contains(name))
        return answers.value(name);
    return QVariantMap{{QStringLiteral("ok"), true}, {QStringLiteral("loading"), true}};
}

QVariantMap Fake_git_log_manager::request_commits(const QString& branch, const QString& from_date,
                                                  const QString& to_date, const QString& filter_text,
                                                  const QString& focus_oid, bool include_history)
{
    // toMap turns a prepared answer that is not a map into an empty one; the other request methods
    // do the same.
    return record(QStringLiteral("request_commits"),
                  {branch, from_date, to_date, filter_text, focus_oid, include_history})
        .toMap();
}

QVariantMap Fake_git_log_manager::prune_branch(const QString& branch_name, const QString& remote_name,
                                               const QString& scope, const QString& snapshot_id)
{
    return record(QStringLiteral("prune_branch"), {branch_name, remote_name, scope, snapshot_id}).toMap();
}

QVariantMap Fake_git_log_manager::request_commit_details(const QString& oid)
{
    return record(QStringLiteral("request_commit_details"), {oid}).toMap();
}

void Fake_git_log_manager::clear_commit_details()
{
    // Only recorded: commit_details keeps its value until the test changes it.
    record(QStringLiteral("clear_commit_details"), {});
}

QVariantMap Fake_git_log_manager::request_commit_remote_containment(const QString& oid)
{
    return record(QStringLiteral("request_commit_remote_containment"), {oid}).toMap();
}

QVariantMap Fake_git_log_manager::request_file_diff(const QString& commit_oid, const QString& relpath,
                                                    const QString& mode, const QString& old_relpath)
{
    return record(QStringLiteral("request_file_diff"), {commit_oid, relpath, mode, old_relpath}).toMap();
}

QVariantMap Fake_git_log_manager::open_file_in_explorer(const QString& relpath)
{
    return record(QStringLiteral("open_file_in_explorer"), {relpath}).toMap();
}

QString Fake_git_log_manager::full_file_path(const QString& relpath)
{
    record(QStringLiteral("full_file_path"), {relpath});
    // With repo_path "/r" and relpath "a/b" this gives "/r/a/b"; if either is empty the result is
    // empty. `answers` is not consulted.
    return repo_path.isEmpty() || relpath.isEmpty() ? QString() : repo_path + QLatin1Char('/') + relpath;
}

QString Fake_git_log_manager::default_from_date()
{
    // A fixed date, so results do not depend on the day of the run; like default_to_date and
    // conf_exists, it leaves no record.
    return QStringLiteral("2026-11-16");
}

QString Fake_git_log_manager::default_to_date()
{
    return QString();
}

QVariant Fake_git_log_manager::conf_get(const QString& key, const QVariant& fallback)
{
    // Only the key is recorded, not the fallback. A key stored with a null value still counts as
    // present and hides the fallback.
    record(QStringLiteral("conf_get"), {key});
    return conf.contains(key) ? conf.value(key) : fallback;
}

void Fake_git_log_manager::conf_set(const QString& key, const QVariant& value)
{
    // What the real provider stores: a plain value, not the script object QML handed over.
    const QVariant plain =
        value.metaType() == QMetaType::fromType<QJSValue>() ? value.value<QJSValue>().toVariant() : value;
    // The record and the map get the same converted value, so a test can compare either with plain
    // data.
    record(QStringLiteral("conf_set"), {key, plain});
    conf.insert(key, plain);
}

bool Fake_git_log_manager::conf_exists(const QString& key)
{
    return conf.contains(key);
}

void Fake_git_log_manager::clear_calls()
{
    calls.clear();
    Q_EMIT calls_changed();
}

int Fake_git_log_manager::call_count(const QString& name) const
{
    int count = 0;
    // Compares the exact method name stored by record(); calls removed by clear_calls no longer
    // count.
    for (const QVariant& call : calls)
        count += call.toMap().value(QStringLiteral("name")).toString() == name ? 1 : 0;
    return count;
}

}
