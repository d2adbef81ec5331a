/*
 * Gives operations their wire names and builds the unsupported result for Git reads that are not
 * done directly.
 */
#include "git/repository_read.h"

#include <array>

namespace sorvane {

QString repository_read_operation_name(Repository_read_operation operation)
{
    static constexpr std::array<const char*, 14> names = {
        "open",
        "summary",
        "status",
        "details",
        "metadata",
        "policy",
        "ignore",
        "history",
        "commit_details",
        "file_diff",
        "bookmarks",
        "file_base",
        "commit_containment",
        "workspaces",
    };
    // The array is indexed by enum value, so status = 2 picks names[2]. A negative value wraps to
    // a huge index and yields an empty string.
    const auto index = static_cast<std::size_t>(operation);
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

Repository_read_result git_wrapper_compatibility_result()
{
    Repository_read_result result;
    result.unsupported = true;
    result.compatibility_reason = QStringLiteral("git_wrapper");
    return result;
}

}
