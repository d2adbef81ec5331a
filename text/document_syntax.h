#pragma once

#include <QString>

class Quillpane_item;

namespace qvx::text {

// An empty token means the document has no such comment.
struct Comment_syntax {
    const char* line_comment = "";
    const char* block_open = "";
    const char* block_close = "";
};

// The program's own log and chat formats get its own lexers; every other file the default set-up.
void configure_document_syntax(Quillpane_item& item, const QString& file_name, bool dark_mode);

// Reads the item's current lexer for names the suffix alone does not settle.
Comment_syntax document_comment_syntax(const Quillpane_item& item, const QString& file_name);

}
