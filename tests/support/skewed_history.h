#pragma once

#include "tests/support/git_repository_fixture.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace sorvane::test {

// A repository whose history git fast-import writes from a fixed seed: four branches that fork and merge
// (octopus merges too), commits in "a/" or "b/", and committer dates that mostly rise but often fall below a
// parent's, a few by weeks. Branch "main" merges all the others at the end.
class Skewed_history {
public:
    explicit Skewed_history(int commits, unsigned seed);

    QString path() const { return repository.path(); }
    QByteArray git(const QStringList& arguments) const { return repository.git(arguments); }
    QByteArray git(const QStringList& arguments, const QByteArray& input) const
    {
        return repository.git(arguments, input);
    }
    // The commit imported n-th (from 1), and the oldest and newest committer dates of all.
    QString commit(int n) const { return commits.value(n); }
    qint64 oldest_date = 0;
    qint64 newest_date = 0;

private:
    Git_repository_fixture repository;
    QMap<int, QString> commits;
};

}
