/*
 * Builds a random but repeatable commit graph as one fast-import stream, then reads back the
 * hashes git gave the commits. The constructor tracks the head of each branch and the date of each
 * commit while it appends to the stream, imports it in one go, and maps marks to hashes from the
 * exported marks file. Marks run from 1 to count + 1, the last being the merge on main. The order
 * and number of random draws shape the result, so an added draw changes the history for a given
 * seed.
 */
#include "tests/support/skewed_history.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <random>

namespace sorvane::test {
namespace {

// The length counts bytes, not characters, and leaves out the trailing newline: "42" becomes "data
// 2", then "42".
QByteArray data_block(const QByteArray& content)
{
    return "data " + QByteArray::number(content.size()) + "\n" + content + "\n";
}

}

Skewed_history::Skewed_history(int count, unsigned seed)
{
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    constexpr qint64 day = 24 * 3600;
    std::array<int, 4> heads{};
    QMap<int, qint64> dates;
    QByteArray stream;
    const auto emit_commit = [&](int mark, const QString& branch, QList<int> parents, qint64 date,
                                 const QByteArray& path) {
        dates.insert(mark, date);
        stream += "commit refs/heads/" + branch.toUtf8() + "\nmark :" + QByteArray::number(mark) +
                  "\ncommitter C <c@example.invalid> " + QByteArray::number(date) + " +0000\n" +
                  data_block("commit " + QByteArray::number(mark));
        // The first parent becomes "from" and the rest "merge"; takeFirst() works on the lambda's
        // own copy of the list.
        if (!parents.isEmpty())
            stream += "from :" + QByteArray::number(parents.takeFirst()) + "\n";
        for (const int parent : parents)
            stream += "merge :" + QByteArray::number(parent) + "\n";
        stream += "M 644 inline " + path + "\n" + data_block(QByteArray::number(mark));
    };

    const qint64 start = 1600000000;
    emit_commit(1, QStringLiteral("b0"), {}, start, "a/file");
    heads.fill(1);
    for (int mark = 2; mark <= count; ++mark) {
        const int branch = int(random() % heads.size());
        QList<int> parents{heads[branch]};
        // A second parent is taken with a 12% chance per candidate, further ones with 4%. Heads
        // that are still the same commit are skipped, so no parent is listed twice.
        for (int other = 0; other < int(heads.size()); ++other)
            if (other != branch && !parents.contains(heads[other]) && chance(parents.size() == 1 ? 12 : 4))
                parents.append(heads[other]);
        // Normally less than two days after the first parent. In 12% of cases up to ten days are
        // taken off, and in 1% another forty, which puts the commit before its parent.
        qint64 date = dates.value(parents.front()) + qint64(random() % (2 * day));
        if (chance(12))
            date -= qint64(random() % (10 * day));
        if (chance(1))
            date -= 40 * day;
        emit_commit(mark, QStringLiteral("b%1").arg(branch), parents, date,
                    chance(50) ? QByteArray("a/file") : QByteArray("b/file") + QByteArray::number(mark % 3));
        heads[branch] = mark;
    }
    QList<int> tips;
    for (const int head : heads)
        if (!tips.contains(head))
            tips.append(head);
    // One day past the latest date makes the final merge the newest commit, whatever the skew
    // before it.
    const qint64 last = std::max_element(dates.cbegin(), dates.cend()).value();
    emit_commit(count + 1, QStringLiteral("main"), tips, last + day, "b/file0");

    QTemporaryDir marks_directory;
    const QString marks = marks_directory.filePath(QStringLiteral("marks"));
    repository.git(
        {QStringLiteral("fast-import"), QStringLiteral("--quiet"), QStringLiteral("--export-marks=") + marks},
        stream);
    QFile file(marks);
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(':'))
                commits.insert(line.mid(1, line.indexOf(' ') - 1).toInt(),
                               QString::fromLatin1(line.mid(line.indexOf(' ') + 1)));
    // fast-import writes objects and refs but no files, so the reset fills the index and working
    // tree from main.
    repository.git({QStringLiteral("reset"), QStringLiteral("--quiet"), QStringLiteral("--hard"),
                    QStringLiteral("main")});
    oldest_date = std::min_element(dates.cbegin(), dates.cend()).value();
    newest_date = last + day;
}

}
