#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace sorvane {

// A path as git wrote it, as text that keeps every byte: valid UTF-8 reads as such, and each byte outside it
// becomes the lone surrogate U+DC80 to U+DCFF, which no valid UTF-8 yields. Such a name still shows, and
// goes back to git's bytes unchanged.
QString git_path_text(QByteArrayView bytes);

// git's bytes of a path made by git_path_text.
QByteArray git_path_bytes(QStringView text);

// Whether the text holds bytes that are not UTF-8: no command-line argument can carry them to git.
bool git_path_has_raw_bytes(QStringView text);

// The path as git names it in a diff header with core.quotePath on: within double quotes, with C escapes
// and octal ones for control bytes and every byte above 0x7f, when any byte needs one; else as it is.
QByteArray git_quoted_path(QByteArrayView bytes);

// A glob pattern (git's wildmatch) that matches the path: its characters escaped, and a one-byte wildcard
// for each byte that is not UTF-8. Other paths that differ only in those bytes match as well.
QString git_path_pattern(QStringView text);

}
