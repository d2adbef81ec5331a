#include "git/git_path_text.h"

#include <gtest/gtest.h>

namespace {

using sorvane::git_path_bytes;
using sorvane::git_path_has_raw_bytes;
using sorvane::git_path_pattern;
using sorvane::git_path_text;

struct Path_case {
    const char* name;
    QByteArray bytes;
    QString text;
    const char* pattern;
};

QString raw(std::initializer_list<char16_t> units)
{
    QString text;
    for (const char16_t unit : units)
        text.append(QChar(unit));
    return text;
}

// Every byte string comes back unchanged; valid UTF-8 reads as itself, and only bytes outside it are marked.
TEST(Git_path_text, keeps_every_byte_and_marks_only_those_outside_utf8)
{
    const Path_case cases[] = {
        {"plain", "dir/a b.txt", QStringLiteral("dir/a b.txt"), "dir/a b.txt"},
        {"UTF-8", "caf\xc3\xa9.txt", QStringLiteral("caf\u00e9.txt"), "caf\u00e9.txt"},
        // U+1F480 is the surrogate pair D83D DC80: its low half is no byte.
        {"outside the basic plane", "\xf0\x9f\x92\x80", raw({0xD83D, 0xDC80}), "\xf0\x9f\x92\x80"},
        {"Latin-1", "caf\xe9.txt", QStringLiteral("caf") + raw({0xDCE9}) + QStringLiteral(".txt"),
         "caf?.txt"},
        {"stray continuation", "a\x80", QStringLiteral("a") + raw({0xDC80}), "a?"},
        {"overlong slash", "\xc0\xaf", raw({0xDCC0, 0xDCAF}), "??"},
        {"encoded surrogate", "\xed\xa0\x80", raw({0xDCED, 0xDCA0, 0xDC80}), "???"},
        {"cut short before the end", "\xe2\x82x", raw({0xDCE2, 0xDC82}) + QStringLiteral("x"), "??x"},
        {"above U+10FFFF", "\xf4\x90\x80\x80", raw({0xDCF4, 0xDC90, 0xDC80, 0xDC80}), "????"},
        {"glob characters", "a*b?[c]\\\xff", QStringLiteral("a*b?[c]\\") + raw({0xDCFF}),
         "a\\*b\\?\\[c]\\\\?"},
    };
    for (const Path_case& path : cases) {
        SCOPED_TRACE(path.name);
        const QString text = git_path_text(path.bytes);
        EXPECT_EQ(text, path.text);
        EXPECT_EQ(git_path_bytes(text), path.bytes);
        EXPECT_EQ(git_path_has_raw_bytes(text), !path.bytes.isValidUtf8());
        EXPECT_EQ(git_path_pattern(text), QString::fromUtf8(path.pattern));
    }
}

}
