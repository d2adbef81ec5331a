/*
 * Keeps a path-aware layout installed on a text document while its options change. Setters store
 * the value, queue an installation and then signal the change; the queued call reads whatever
 * values are held by then, so several changes cost one layout update. During component
 * construction nothing is installed until componentComplete(), which installs directly.
 */
#include "framework/path_document.h"

#include "framework/path_document_layout.h"

#include <QPointer>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <QTimer>

namespace qvx::text_layout {

class Path_document_private {
public:
    QPointer<QQuickTextDocument> document;
    QStringList paths;
    bool detect_paths = false;
    Path_document::Path_syntax path_syntax = Path_document::NATIVE;
    // Starts true, so an object created without classBegin() and componentComplete() still
    // installs its layout.
    bool complete = true;
    bool installing = false;
    bool pending = false;
};

Path_document::Path_document(QObject* parent) : QObject(parent), d(std::make_unique<Path_document_private>())
{
}

Path_document::~Path_document() = default;

QQuickTextDocument* Path_document::document() const
{
    return d->document;
}

void Path_document::set_document(QQuickTextDocument* document)
{
    if (d->document == document)
        return;
    if (d->document)
        disconnect(d->document, nullptr, this, nullptr);
    d->document = document;
    // Qt 6.4's QQuickTextDocument never swaps its document, so it has no signal telling of that.
    schedule_install();
    Q_EMIT document_changed();
}

QStringList Path_document::paths() const
{
    return d->paths;
}

void Path_document::set_paths(const QStringList& paths)
{
    if (d->paths == paths)
        return;
    d->paths = paths;
    schedule_install();
    Q_EMIT paths_changed();
}

bool Path_document::detect_paths() const
{
    return d->detect_paths;
}

void Path_document::set_detect_paths(bool detect)
{
    if (d->detect_paths == detect)
        return;
    d->detect_paths = detect;
    schedule_install();
    Q_EMIT detect_paths_changed();
}

Path_document::Path_syntax Path_document::path_syntax() const
{
    return d->path_syntax;
}

void Path_document::set_path_syntax(Path_syntax syntax)
{
    if (d->path_syntax == syntax)
        return;
    d->path_syntax = syntax;
    schedule_install();
    Q_EMIT path_syntax_changed();
}

void Path_document::schedule_install()
{
    // An unfinished component gets its installation from componentComplete(), and a pending one
    // will pick up the new values anyway.
    if (!d->complete || !d->document || d->pending || d->installing)
        return;
    d->pending = true;
    // Having this as context drops the call if the object dies first. The document may also vanish
    // meanwhile, so install_document() tests it again.
    QTimer::singleShot(0, this, [this] {
        d->pending = false;
        install_document();
    });
}

void Path_document::install_document()
{
    if (!d->complete || !d->document || d->installing)
        return;
    // Blocks re-entry from handlers run by the installation, including those of contentsChanged()
    // below, and resets itself on return.
    QScopedValueRollback<bool> installing(d->installing, true);
    QTextDocument* text = d->document->textDocument();
    const auto syntax = qvx::text_layout::Path_syntax(d->path_syntax);
    auto* layout = text->documentLayout();
    // The exact class match makes the static_cast valid; another layout class, even a derived one,
    // is replaced.
    if (layout && layout->metaObject() == &Path_document_layout::staticMetaObject)
        static_cast<Path_document_layout*>(layout)->set_path_options(d->paths, syntax, d->detect_paths);
    else
        text->setDocumentLayout(new Path_document_layout(text, d->paths, syntax, d->detect_paths));
    // The text item reads its size again.
    Q_EMIT text->contentsChanged();
}

void Path_document::classBegin()
{
    d->complete = false;
}

void Path_document::componentComplete()
{
    d->complete = true;
    install_document();
}

}
