#pragma once

namespace Scintilla {
class ILexer5;
}

namespace qvx::text {

// A new "qvx_chat" lexer for transcripts of fenced blocks; the editor that it is handed to releases it.
Scintilla::ILexer5* create_qvx_chat_lexer();

}
