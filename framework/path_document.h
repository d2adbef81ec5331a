#pragma once

#include "framework/path_spans.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QQuickTextDocument>
#include <QStringList>

#include <memory>

namespace qvx::text_layout {

class Path_document_private;

// Installs a Path_document_layout on the document of a QQuickTextDocument and keeps its options
// current ("PathDocument").
class Path_document : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickTextDocument* document READ document WRITE set_document NOTIFY document_changed)
    Q_PROPERTY(QStringList paths READ paths WRITE set_paths NOTIFY paths_changed)
    Q_PROPERTY(bool detect_paths READ detect_paths WRITE set_detect_paths NOTIFY detect_paths_changed)
    Q_PROPERTY(Path_syntax path_syntax READ path_syntax WRITE set_path_syntax NOTIFY path_syntax_changed)

public:
    enum Path_syntax {
        NATIVE = int(qvx::text_layout::Path_syntax::NATIVE),
        WINDOWS = int(qvx::text_layout::Path_syntax::WINDOWS),
        POSIX = int(qvx::text_layout::Path_syntax::POSIX),
        AUTOMATIC = int(qvx::text_layout::Path_syntax::AUTOMATIC),
    };
    Q_ENUM(Path_syntax)

    explicit Path_document(QObject* parent = nullptr);
    ~Path_document() override;

    QQuickTextDocument* document() const;
    void set_document(QQuickTextDocument* document);
    QStringList paths() const;
    void set_paths(const QStringList& paths);
    bool detect_paths() const;
    void set_detect_paths(bool detect);
    Path_syntax path_syntax() const;
    void set_path_syntax(Path_syntax syntax);

    // Installs the layout now, or updates the options of the one already there.
    void install_document();
    // Installs once on the next event-loop turn, however many changes come before it.
    void schedule_install();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void document_changed();
    void paths_changed();
    void detect_paths_changed();
    void path_syntax_changed();

private:
    std::unique_ptr<Path_document_private> d;
};

}

// Registers "PathText" and "PathDocument" in "QVX_TextLayout" 1.0, once per process.
void qvx_register_text_layout_qml_types();
// Registers "PathDocument" alone.
void qvx_register_path_document_qml_types();
