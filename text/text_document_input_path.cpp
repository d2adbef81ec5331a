/*
 * Turns user input into one spelling of a path. Input is first anchored as an absolute path; if
 * that path exists, Qt's canonical path is the answer. Otherwise a manual walk resolves as much as
 * exists and appends the rest as written. The walk keeps a stack of component lists, one for the
 * input and one for each link being followed.
 */
#include "text/text_document_input_path.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <vector>

namespace qvx::text {

QString anchor_document_input_path(QString path)
{
    if (path.isEmpty())
        return {};
    if (path.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        const QString local = QUrl(path, QUrl::TolerantMode).toLocalFile();
        if (!local.isEmpty())
            path = local;
    }
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(QDir::fromNativeSeparators(path)));
}

}

namespace qvx {
namespace {

struct Path_expansion {
    QStringList components;
    qint64 next_component = 0;
    QString link_path;
};

QString document_path_root(const QString& path)
{
    return QDir::cleanPath(QDir(path).absoluteFilePath(QStringLiteral("/")));
}

QStringList components_after_root(const QString& path, const QString& root)
{
    // With root "/" the path "/home//u" gives "home" and "u".
    return path.mid(root.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Walks the path component by component, following every link, so that a missing file still gets the
// spelling that its existing directories and links give it.
QString expand_by_hand(const QString& anchored)
{
    const QString path = QDir::fromNativeSeparators(anchored);
    QString root = document_path_root(path);
    QString current = root;
    std::vector<Path_expansion> stack;
    stack.push_back({components_after_root(path, root), 0, {}});
    QSet<QString> expanding_links;
    while (!stack.empty()) {
        Path_expansion& top = stack.back();
        if (top.next_component >= top.components.size()) {
            // The link's target is fully walked, so the same link may appear again later in the
            // path; only a link met inside its own expansion is a cycle.
            expanding_links.remove(top.link_path);
            stack.pop_back();
            continue;
        }
        // Advanced before a link is pushed, so that the outer list resumes behind the link.
        const QString component = top.components.at(top.next_component++);
        if (component == QLatin1String("."))
            continue;
        // Links before this point are already replaced by their targets, so ".." after a link goes
        // to the parent of its target; at the root it stays put.
        if (component == QLatin1String("..")) {
            if (current != root)
                current = QFileInfo(current).path();
            continue;
        }
        const QString candidate = QDir(current).filePath(component);
        const QFileInfo info(candidate);
        if (info.isSymLink()) {
            // Qt 6.4 has no raw link reading: the target comes back absolute against the link's directory.
            const QString target = info.symLinkTarget();
            if (target.isEmpty() || expanding_links.contains(candidate))
                return anchored;
            const QString absolute_target = QDir(current).absoluteFilePath(target);
            root = document_path_root(absolute_target);
            current = root;
            expanding_links.insert(candidate);
            // push_back may move the stack's elements, so top must not be used after this.
            stack.push_back({components_after_root(absolute_target, root), 0, candidate});
            continue;
        }
        const QString canonical = info.canonicalFilePath();
        current = canonical.isEmpty() ? candidate : canonical;
        root = document_path_root(current);
    }
    return current;
}

}

QString resolve_text_document_input_path(const QString& path)
{
    const QString anchored = text::anchor_document_input_path(path);
    if (anchored.isEmpty())
        return {};
    const QString canonical = QFileInfo(anchored).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    return QDir::fromNativeSeparators(expand_by_hand(anchored));
}

}
