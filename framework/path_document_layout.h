#pragma once

#include "framework/path_spans.h"

#include <QAbstractTextDocumentLayout>
#include <QList>
#include <QStringList>
#include <QTextBlock>

namespace qvx::text_layout {

// Lays out every block of a plain document as one path-aware paragraph. Tables, nested frames, lists and
// inline objects are not laid out as such. Owned by the document it lays out.
class Path_document_layout : public QAbstractTextDocumentLayout {
    Q_OBJECT

public:
    struct Block_geometry {
        QTextBlock block;
        QRectF rect;
    };

    Path_document_layout(QTextDocument* document, const QStringList& paths, Path_syntax syntax, bool detect);

    // Lays the whole document out again when any option differs from the ones held.
    void set_path_options(const QStringList& paths, Path_syntax syntax, bool detect);

    void draw(QPainter* painter, const PaintContext& context) override;
    int hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame* frame) const override;
    QRectF blockBoundingRect(const QTextBlock& block) const override;

protected:
    void documentChanged(int position, int removed, int added) override;

private:
    void lay_out_document();

    QStringList m_paths;
    Path_syntax m_syntax;
    bool m_detect;
    bool m_laying_out = false;
    QList<Block_geometry> m_blocks;
    QSizeF m_size{-1, -1};
};

// Whether document is plain enough for Path_document_layout: one root frame, no lists, no inline objects.
bool supports_path_document(const QTextDocument& document);

}
