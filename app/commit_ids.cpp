/*
 * Checks by length and by a table of lower-case hex digits whether text is a full commit id. One
 * template serves the QString and byte view overloads, and code_of gives it a common unit type for
 * both.
 */
#include "app/commit_ids.h"

#include <QLatin1String>

#include <array>

namespace sorvane::git_log {
namespace {

constexpr std::array<bool, 128> k_id_digits = [] {
    std::array<bool, 128> digits{};
    for (char c = '0'; c <= '9'; ++c)
        digits[static_cast<size_t>(c)] = true;
    for (char c = 'a'; c <= 'f'; ++c)
        digits[static_cast<size_t>(c)] = true;
    return digits;
}();

char16_t code_of(QChar c)
{
    return c.unicode();
}

char16_t code_of(char c)
{
    return static_cast<unsigned char>(c);
}

template <typename Text> bool holds_commit_oid(const Text& text)
{
    if (text.size() != 40 && text.size() != 64)
        return false;
    bool all = true;
    for (const auto c : text) {
        const char16_t u = code_of(c);
        // The size test runs first, so a unit such as U+00E9 (233) never indexes past the table.
        all &= u < k_id_digits.size() && k_id_digits[u];
    }
    return all;
}

}

bool is_commit_oid(const QString& text)
{
    return holds_commit_oid(text);
}

bool is_commit_oid(QByteArrayView text)
{
    return holds_commit_oid(text);
}

bool is_commit_or_working_tree_oid(const QString& text)
{
    return text == QLatin1String(k_working_tree_oid) || is_commit_oid(text);
}

}
