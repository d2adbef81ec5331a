#pragma once

#include <QString>

class Quillpane_item;

namespace quillpane {

// Chooses a Lexilla lexer by file name and colours it for light or dark; unknown names get "null".
void configure_default_syntax(Quillpane_item& item, const QString& file_name, bool dark_mode);

// Every lexer style takes the default style's foreground, bold and italic; keyword sets are emptied.
void reset_syntax_styles(Quillpane_item& item);

}
