#include "text/qvx_text_document_control_paging.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace qvx::text::control {

void Page_rows::append(QVariantMap row, const QVariantMap& cursor)
{
    bytes += QJsonDocument(QJsonObject::fromVariantMap(row)).toJson(QJsonDocument::Compact).size();
    rows.append(std::move(row));
    cursors.append(cursor);
}

std::optional<QVariantMap> Page_rows::finish(const QString& key, const QVariantMap& cursor, bool complete,
                                             const std::function<bool(const QVariantMap&)>& deliverable) const
{
    QVariantList kept = rows;
    QVariantMap state = cursor;
    bool done = complete;
    for (;;) {
        const QVariantMap page{{key, kept},
                               {QStringLiteral("complete"), done},
                               {QStringLiteral("next_cursor"), done ? QString() : encode_cursor(state)}};
        if (deliverable(page))
            return page;
        if (kept.size() <= 1)
            return std::nullopt;
        // Halving keeps the number of measured encodings logarithmic in the page size.
        const qsizetype half = kept.size() / 2;
        kept.resize(half);
        state = cursors.at(half - 1);
        done = false;
    }
}

}
