#include "app/commit_ids.h"

#include <QLatin1String>

namespace sorvane::git_log {

bool is_commit_oid(const QString& text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f')))
            return false;
    }
    return true;
}

bool is_commit_or_working_tree_oid(const QString& text)
{
    return text == QLatin1String(k_working_tree_oid) || is_commit_oid(text);
}

}
