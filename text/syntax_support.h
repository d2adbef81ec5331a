#pragma once

#include <QString>

class Quillpane_item;

// What the syntax set-ups read alike: file names by their last path component in lower case, the pane's
// installed lexer, and colours as Scintilla takes them.
namespace qvx::text {

QString lower_case_file_name(const QString& file_name);

// The text after the last "." of the last path component, lower case; empty when there is no ".".
QString lower_case_suffix(const QString& file_name);

QByteArray current_lexer_name(const Quillpane_item& item);

// Scintilla colours hold red in the lowest byte.
long scintilla_colour(const char* colour);

}
