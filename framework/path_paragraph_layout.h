#pragma once

#include "framework/path_spans.h"

#include <QList>
#include <QString>
#include <QTextLayout>

namespace qvx::text_layout {

struct Path_paragraph_metrics {
    double width = 0;
    double height = 0;
    double natural_width = 0;
};

// Lays out the paragraph text held by layout (with its font and text option) so that lines break at
// ordinary opportunities outside the spans, inside a span only after a separator past its root, and
// anywhere only when nothing else fits. A negative available_width lays each paragraph out unwrapped;
// indent moves the first line right. The caller's text option stays except for its wrap mode.
Path_paragraph_metrics layout_path_paragraph(QTextLayout& layout, const QString& text, double available_width,
                                             const QList<path_span_t>& spans, double indent);

}
