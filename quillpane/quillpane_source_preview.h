/*
 * Declares a painted Qt Quick item that QML configures through properties, each paired with its
 * own change signal. The editor and the occurrence source are referenced, not owned. Next to the
 * property values the item keeps derived state between paints: coloured rows and a few line
 * figures, with a timer for rebuilding them. A line picked with the mouse leaves as a signal, so
 * the receiver decides what to do with it.
 */
#pragma once

#include <QColor>
#include <QPointer>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QVariantMap>

#include <vector>

class Quillpane_item;
class Quillpane_occurrences;

// A reduced overview of an editor's text with its viewport, bookmarks and occurrences;
// a click asks for a line.
class Quillpane_source_preview : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(Quillpane_item* editor READ editor WRITE set_editor NOTIFY editor_changed)
    Q_PROPERTY(bool detailed_view READ detailed_view WRITE set_detailed_view NOTIFY detailed_view_changed)
    Q_PROPERTY(QVariantMap bookmark_projection READ bookmark_projection WRITE set_bookmark_projection NOTIFY
                   bookmark_projection_changed)
    Q_PROPERTY(
        QColor bookmark_color READ bookmark_color WRITE set_bookmark_color NOTIFY bookmark_color_changed)
    Q_PROPERTY(QObject* occurrence_source READ occurrence_source WRITE set_occurrence_source NOTIFY
                   occurrence_source_changed)
    Q_PROPERTY(QByteArray occurrence_rows READ occurrence_rows WRITE set_occurrence_rows NOTIFY
                   occurrence_rows_changed)
    Q_PROPERTY(QColor occurrence_color READ occurrence_color WRITE set_occurrence_color NOTIFY
                   occurrence_color_changed)
    Q_PROPERTY(
        QColor viewport_color READ viewport_color WRITE set_viewport_color NOTIFY viewport_color_changed)

public:
    // One run of a single colour inside a row. Start and length are floats and can hold fractions;
    // a default segment has zero length and an invalid QColor.
    struct Segment {
        float start = 0;
        float length = 0;
        QColor colour;
    };
    struct Row {
        std::vector<Segment> segments;
    };

    explicit Quillpane_source_preview(QQuickItem* parent = nullptr);

    Quillpane_item* editor() const;
    void set_editor(Quillpane_item* editor);
    bool detailed_view() const;
    void set_detailed_view(bool detailed);
    QVariantMap bookmark_projection() const;
    void set_bookmark_projection(const QVariantMap& projection);
    QColor bookmark_color() const;
    void set_bookmark_color(const QColor& colour);
    QObject* occurrence_source() const;
    void set_occurrence_source(QObject* source);
    QByteArray occurrence_rows() const;
    void set_occurrence_rows(const QByteArray& rows);
    QColor occurrence_color() const;
    void set_occurrence_color(const QColor& colour);
    QColor viewport_color() const;
    void set_viewport_color(const QColor& colour);

    Q_INVOKABLE void refresh_style();
    // The 0-based line shown at a vertical point of the preview.
    int line_at(qreal y) const;

    // With Qt's threaded render loop this runs on the render thread while the GUI thread is
    // blocked, so it may read the members but must not create or change GUI-thread objects.
    void paint(QPainter* painter) override;

Q_SIGNALS:
    void editor_changed();
    void detailed_view_changed();
    void bookmark_projection_changed();
    void bookmark_color_changed();
    void occurrence_source_changed();
    void occurrence_rows_changed();
    void occurrence_color_changed();
    void viewport_color_changed();
    void line_requested(int line_number);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void geometryChange(const QRectF& new_geometry, const QRectF& old_geometry) override;

private:
    void schedule();
    void rebuild();
    qreal row_height() const;
    qreal y_of_line(int line) const;

    // QPointer becomes null by itself when the editor is destroyed, so test it before each use.
    QPointer<Quillpane_item> editor_;
    // A plain QObject lets QML assign an object of any class; its real type is known only at run
    // time.
    QPointer<QObject> occurrence_source_;
    bool detailed_ = true;
    QVariantMap bookmarks_;
    QColor bookmark_colour_{QStringLiteral("#3875d7")};
    QByteArray occurrence_rows_;
    QColor occurrence_colour_{QStringLiteral("#e08a00")};
    QColor viewport_colour_{QStringLiteral("#3875d7")};
    // Held by value, so it stops with the item and cannot fire after the item is gone.
    QTimer rebuild_timer_;
    std::vector<Row> rows_;
    QColor background_;
    // These defaults describe an empty document, which Scintilla also counts as one line, so
    // ratios taken before the first rebuild have no zero divisor.
    int line_count_ = 1;
    int first_line_ = 0;
    int lines_on_screen_ = 1;
    int sampled_every_ = 1;
};
