/*
 * Declares a Qt Quick item that shows plain text and exposes its text, paths, font and layout
 * options to QML as properties. Qt calls updatePolish on the GUI thread before a frame and
 * updatePaintNode on the render thread, so layout belongs in the first and scene graph nodes in
 * the second. State lives behind a private pointer, which keeps the layout data out of this
 * header.
 */
#pragma once

#include "framework/path_spans.h"

#include <QColor>
#include <QFont>
#include <QQuickItem>
#include <QStringList>

#include <memory>

class QVX_Path_text_private;

// A plain text whose file paths break only after their separators ("PathText").
class QVX_Path_text : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE set_text NOTIFY text_changed)
    Q_PROPERTY(QStringList paths READ paths WRITE set_paths NOTIFY paths_changed)
    Q_PROPERTY(Path_syntax path_syntax READ path_syntax WRITE set_path_syntax NOTIFY path_syntax_changed)
    Q_PROPERTY(bool detect_paths READ detect_paths WRITE set_detect_paths NOTIFY detect_paths_changed)
    Q_PROPERTY(bool wrap READ wrap WRITE set_wrap NOTIFY wrap_changed)
    Q_PROPERTY(QFont font READ font WRITE set_font NOTIFY font_changed)
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)
    Q_PROPERTY(Qt::Alignment horizontalAlignment READ horizontal_alignment WRITE set_horizontal_alignment
                   NOTIFY horizontal_alignment_changed)
    Q_PROPERTY(double contentWidth READ content_width NOTIFY content_size_changed)
    Q_PROPERTY(double contentHeight READ content_height NOTIFY content_size_changed)

public:
    // Values are cast from qvx::text_layout::Path_syntax, so the numbers agree and a cast between
    // the two enums keeps its meaning.
    enum Path_syntax {
        NATIVE = int(qvx::text_layout::Path_syntax::NATIVE),
        WINDOWS = int(qvx::text_layout::Path_syntax::WINDOWS),
        POSIX = int(qvx::text_layout::Path_syntax::POSIX),
        AUTOMATIC = int(qvx::text_layout::Path_syntax::AUTOMATIC),
    };
    Q_ENUM(Path_syntax)

    explicit QVX_Path_text(QQuickItem* parent = nullptr);
    // Must be defined where QVX_Path_text_private is complete, because unique_ptr cannot delete an
    // incomplete type.
    ~QVX_Path_text() override;

    QString text() const;
    void set_text(const QString& text);
    QStringList paths() const;
    void set_paths(const QStringList& paths);
    Path_syntax path_syntax() const;
    void set_path_syntax(Path_syntax syntax);
    bool detect_paths() const;
    void set_detect_paths(bool detect);
    bool wrap() const;
    void set_wrap(bool wrap);
    QFont font() const;
    void set_font(const QFont& font);
    QColor color() const;
    void set_color(const QColor& color);
    Qt::Alignment horizontal_alignment() const;
    void set_horizontal_alignment(Qt::Alignment alignment);
    // Width and height share one notifier, so a change in either re-evaluates QML bindings to
    // both.
    double content_width() const;
    double content_height() const;

    void invalidate_layout();

Q_SIGNALS:
    void text_changed();
    void paths_changed();
    void path_syntax_changed();
    void detect_paths_changed();
    void wrap_changed();
    void font_changed();
    void color_changed();
    void horizontal_alignment_changed();
    void content_size_changed();

protected:
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;
    void updatePolish() override;
    // Qt blocks the GUI thread during this call, so item state may be read here without a lock.
    QSGNode* updatePaintNode(QSGNode* old_node, UpdatePaintNodeData* data) override;

private:
    std::unique_ptr<QVX_Path_text_private> d;
};
