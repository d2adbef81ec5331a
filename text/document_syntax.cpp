/*
 * Picks a document's lexer and colours, and the comment tokens that fit it, mainly from the file
 * name's suffix. configure_document_syntax sends two suffixes to configure_own_lexer with a style
 * table each, and all other names to the default set-up. document_comment_syntax tries the name
 * first and asks the item's current lexer last, so that last part depends on the syntax having
 * been configured before.
 */
#include "text/document_syntax.h"

#include "quillpane/quillpane_item.h"
#include "text/default_syntax.h"
#include "text/qvx_chat_lexer.h"
#include "text/qvx_log_lexer.h"
#include "text/syntax_support.h"

#include <ILexer.h>

#include <vector>

namespace qvx::text {
namespace {

// One row of a lexer's colour table: the style number the lexer assigns, a colour for each look,
// and whether the style is bold.
struct Own_style {
    int style;
    const char* light;
    const char* dark;
    bool bold;
};

// Styles without a row, such as 0, keep the default style's look that reset_syntax_styles gives
// them.
const std::vector<Own_style> log_styles{
    {1, "#0451a5", "#9cdcfe", true},  {2, "#0000ff", "#569cd6", false}, {3, "#b07d00", "#d7ba7d", false},
    {4, "#267f99", "#4ec9b0", false}, {5, "#e51400", "#f44747", true},  {6, "#008000", "#6a9955", false},
    {7, "#b07d00", "#d7ba7d", false},
};

const std::vector<Own_style> chat_styles{
    {1, "#616161", "#a0a0a0", false},  {2, "#0451a5", "#9cdcfe", true},   {3, "#267f33", "#89d185", true},
    {4, "#765e9d", "#b8a0d8", true},   {5, "#986801", "#d7ba7d", true},   {6, "#765e9d", "#b8a0d8", true},
    {7, "#267f99", "#4ec9b0", true},   {8, "#616161", "#a0a0a0", true},   {9, "#858585", "#777777", false},
    {10, "#725f35", "#b8aa8a", false}, {11, "#746b82", "#a99ab9", false}, {12, "#746b82", "#a99ab9", false},
    {13, "#427783", "#8abbb6", false},
};

void configure_own_lexer(Quillpane_item& item, const char* name, Scintilla::ILexer5* (*create)(),
                         const std::vector<Own_style>& styles, bool dark_mode)
{
    // A lexer already in place is kept, so a change between light and dark only recolours. The
    // name must equal the one the created lexer reports, or each call would install a new one.
    // Scintilla takes ownership of the lexer.
    if (current_lexer_name(item) != name)
        item.send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(create()));
    // Must come before the loop, since it overwrites the foreground and bold of every lexer style.
    quillpane::reset_syntax_styles(item);
    for (const Own_style& entry : styles) {
        item.send(SCI_STYLESETFORE, uptr_t(entry.style),
                  scintilla_colour(dark_mode ? entry.dark : entry.light));
        if (entry.bold)
            item.send(SCI_STYLESETBOLD, uptr_t(entry.style), 1);
    }
    // From 0 to -1 means the whole document is styled again.
    item.send(SCI_COLOURISE, 0, -1);
}

// The comparison is exact and the callers pass a lower-case suffix, so list entries must be lower
// case.
bool one_of(const QString& suffix, std::initializer_list<const char*> suffixes)
{
    for (const char* candidate : suffixes) {
        if (suffix == QLatin1String(candidate))
            return true;
    }
    return false;
}

}

void configure_document_syntax(Quillpane_item& item, const QString& file_name, bool dark_mode)
{
    const QString suffix = lower_case_suffix(file_name);
    if (suffix == QLatin1String("qvx_log"))
        configure_own_lexer(item, "qvx_log", create_qvx_log_lexer, log_styles, dark_mode);
    else if (suffix == QLatin1String("qvx_chat"))
        configure_own_lexer(item, "qvx_chat", create_qvx_chat_lexer, chat_styles, dark_mode);
    else
        quillpane::configure_default_syntax(item, file_name, dark_mode);
}

Comment_syntax document_comment_syntax(const Quillpane_item& item, const QString& file_name)
{
    const QString suffix = lower_case_suffix(file_name);
    if (one_of(suffix, {"r", "sh", "py", "rb", "pl", "pm", "pro", "pri", "prf", "zsh", "pyw", "yml", "bash",
                        "fish", "yaml", "toml", "properties"}))
        return {"#", "", ""};
    // Answers with empty tokens here, so the lexer is not consulted for these suffixes.
    if (one_of(suffix, {"json", "jsonld", "qvx_log", "qvx_chat"}))
        return {};
    // CMakeLists.txt is matched by its whole name, because its suffix is only "txt".
    if (lower_case_file_name(file_name) == QLatin1String("cmakelists.txt") ||
        suffix == QLatin1String("cmake"))
        return {"#", "#[[", "]]"};
    if (one_of(suffix,
               {"ui", "md", "htm", "xml", "xsd", "xsl", "svg", "qrc", "html", "xslt", "xhtml", "markdown"}))
        return {"", "<!--", "-->"};
    if (suffix == QLatin1String("css"))
        return {"", "/*", "*/"};
    if (suffix == QLatin1String("sql"))
        return {"--", "/*", "*/"};
    if (suffix == QLatin1String("lua"))
        return {"--", "--[[", "]]"};
    if (one_of(suffix, {"ps1", "psm1", "psd1"}))
        return {"#", "<#", "#>"};
    if (one_of(suffix, {"lisp", "lsp", "el", "clj", "cljs", "cljc", "edn", "ini"}))
        return {";", "", ""};
    if (one_of(suffix, {"tex", "sty", "cls"}))
        return {"%", "", ""};
    if (suffix == QLatin1String("vim"))
        return {"\"", "", ""};
    if (one_of(suffix,
               {"jsonc", "cs", "java", "ts", "go", "swift", "kt", "kts", "scala", "dart", "scss", "less"}))
        return {"//", "/*", "*/"};
    // Names the lists above do not settle end up here: main.cpp, for example, gets "//" only if
    // the item's lexer is called "cpp".
    const QByteArray lexer = current_lexer_name(item);
    if (lexer == "cpp" || lexer == "rust")
        return {"//", "/*", "*/"};
    if (lexer == "python" || lexer == "bash" || lexer == "ruby" || lexer == "yaml")
        return {"#", "", ""};
    if (lexer == "cmake")
        return {"#", "#[[", "]]"};
    return {};
}

}
