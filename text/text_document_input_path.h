#pragma once

#include <QString>

namespace qvx::text {

// A "file://" URL becomes its local path and a relative path is made absolute; "." and ".." stay.
QString anchor_document_input_path(QString path);

}

namespace qvx {

// The one spelling under which a file is known: links are followed along the way, also for a file that
// does not exist yet. A link cycle or an unreadable link gives the anchored path unchanged.
QString resolve_text_document_input_path(const QString& path);

}
