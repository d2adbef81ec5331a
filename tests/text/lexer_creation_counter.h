#pragma once

#include <QByteArray>

// Counts the lexers the syntax set-up creates: the test binary is linked with --wrap for Lexilla's
// CreateLexer and for create_qvx_log_lexer, so every creation passes through here.
namespace text_test {

struct Lexer_creations {
    int lexilla = 0;
    int qvx_log = 0;
};

Lexer_creations& lexer_creations();

// A Lexilla lexer name that CreateLexer then fails to create, as in a build that lacks it.
void refuse_lexer(const QByteArray& name);

}
