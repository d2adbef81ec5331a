/*
 * The linker sends creation calls to the two wrappers here, which count the call and forward it to
 * the real function, except that a Lexilla name equal to the one refused gives null.
 */
#include "tests/text/lexer_creation_counter.h"

#include <ILexer.h>
#include <Lexilla.h>

namespace text_test {
namespace {

QByteArray refused_name;

}

Lexer_creations& lexer_creations()
{
    static Lexer_creations creations;
    return creations;
}

void refuse_lexer(const QByteArray& name)
{
    refused_name = name;
}

}

extern "C" {

Scintilla::ILexer5* __real_CreateLexer(const char* name);
Scintilla::ILexer5* __real__ZN3qvx4text20create_qvx_log_lexerEv();

Scintilla::ILexer5* __wrap_CreateLexer(const char* name)
{
    // Counted ahead of the refusal check, so a refused request still raises the count.
    ++text_test::lexer_creations().lexilla;
    if (text_test::refused_name == name)
        return nullptr;
    return __real_CreateLexer(name);
}

Scintilla::ILexer5* __wrap__ZN3qvx4text20create_qvx_log_lexerEv()
{
    ++text_test::lexer_creations().qvx_log;
    return __real__ZN3qvx4text20create_qvx_log_lexerEv();
}
}
