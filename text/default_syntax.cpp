/*
 * Chooses a Lexilla lexer, keyword lists and a colour table from a file's name and applies them to
 * an editor item through Scintilla messages. configure_default_syntax drives the work: it builds a
 * configuration, installs the lexer if it differs, resets the styles, sends the keywords, paints
 * the family's colours over the reset styles and restyles the text. The reset copies from the
 * editor's default style, so that style must hold the wanted foreground, weight and slant before
 * either public function is called.
 */
#include "text/default_syntax.h"

#include "quillpane/quillpane_item.h"
#include "text/syntax_support.h"

#include <ILexer.h>
#include <Lexilla.h>

#include <QByteArray>
#include <QtGlobal>

#include <array>
#include <initializer_list>
#include <vector>

namespace quillpane {
namespace {

// Selects the colour table for a lexer, since style numbers mean different things from one lexer
// to the next.
enum class Style_family { none, c_like, json, python, cmake, rust };

// Number of keyword sets rewritten on each configuration; the configurations below fill at most
// the first two.
constexpr int keyword_set_count = 8;
constexpr int default_style = 32;

// The initial values describe plain text, so a file name that matches no branch of
// lexer_configuration needs no handling of its own.
struct Lexer_configuration {
    // Lexilla's lexer for text without syntax.
    QByteArray lexer = "null";
    Style_family family = Style_family::none;
    std::array<QByteArray, keyword_set_count> keywords;
    // True only for the jsonc suffix; read only when the family is json.
    bool json_comments = false;
};

// One row of a colour table. In the C-like table {5, 3, true} gives style 5 palette entry 3 in
// bold: #0000ff in light mode, #569cd6 in dark mode.
struct Family_style {
    int style;
    int palette_index;
    bool bold;
};

// Builds the space-separated list that SCI_SETKEYWORDS expects: "true", "false" and "null" become
// "true false null". The separator is added only once something is present, so the list has no
// leading space.
QByteArray join_keywords(std::initializer_list<const char*> words)
{
    QByteArray joined;
    for (const char* word : words) {
        if (!joined.isEmpty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

// Index must lie in 0 to 11, as the array access is unchecked; the family tables below stay within
// it. Both arrays share one order, so a new colour needs an entry at the same position in each.
// Entries may repeat: 5 and 9 are equal in dark mode but differ in light mode.
const char* palette_colour(int index, bool dark_mode)
{
    static constexpr std::array<const char*, 12> light{
        "#008000", "#098658", "#a31515", "#0000ff", "#267f99", "#af00db",
        "#202020", "#795e26", "#0451a5", "#8b5fbf", "#b07d00", "#e51400",
    };
    static constexpr std::array<const char*, 12> dark{
        "#6a9955", "#b5cea8", "#ce9178", "#569cd6", "#4ec9b0", "#c586c0",
        "#d4d4d4", "#dcdcaa", "#9cdcfe", "#c586c0", "#d7ba7d", "#f44747",
    };
    return (dark_mode ? dark : light)[std::size_t(index)];
}

// The lookup is case-sensitive and the list is all lower case, so callers must pass a suffix
// already lowered, as lexer_configuration does.
bool is_c_like_suffix(const QString& suffix)
{
    static const QStringList suffixes{
        "c",   "h",   "cc",   "hh",   "cpp",  "cxx",      "c++",  "hpp",  "hxx",  "h++", "tpp",
        "ixx", "inl", "ipp",  "cppm", "qml",  "qmltypes", "js",   "mjs",  "cjs",  "qs",  "pro",
        "pri", "prf", "vert", "frag", "geom", "glsl",     "comp", "tesc", "tese", "cg",  "fx",
    };
    return suffixes.contains(suffix);
}

// Tries the branches in order and takes the first match. Only the CMake branch looks at the full
// name, because CMakeLists.txt would otherwise show up merely as a txt file.
Lexer_configuration lexer_configuration(const QString& file_name)
{
    const QString name = qvx::text::lower_case_file_name(file_name);
    const QString suffix = qvx::text::lower_case_suffix(file_name);
    Lexer_configuration configuration;
    if (name == QLatin1String("cmakelists.txt") || suffix == QLatin1String("cmake")) {
        configuration.lexer = "cmake";
        configuration.family = Style_family::cmake;
        configuration.keywords[0] = join_keywords({"if",
                                                   "elseif",
                                                   "else",
                                                   "endif",
                                                   "foreach",
                                                   "endforeach",
                                                   "while",
                                                   "endwhile",
                                                   "function",
                                                   "endfunction",
                                                   "macro",
                                                   "endmacro",
                                                   "set",
                                                   "unset",
                                                   "option",
                                                   "project",
                                                   "add_executable",
                                                   "add_library",
                                                   "target_link_libraries",
                                                   "target_include_directories",
                                                   "target_compile_definitions",
                                                   "target_compile_options",
                                                   "find_package",
                                                   "include",
                                                   "message",
                                                   "install",
                                                   "file",
                                                   "list",
                                                   "string",
                                                   "math",
                                                   "cmake_minimum_required"});
    } else if (suffix == QLatin1String("json") || suffix == QLatin1String("jsonc") ||
               suffix == QLatin1String("jsonld")) {
        configuration.lexer = "json";
        configuration.family = Style_family::json;
        configuration.keywords[0] = join_keywords({"true", "false", "null"});
        // Plain json and jsonld files leave this false, and their comments are then marked as
        // errors.
        configuration.json_comments = suffix == QLatin1String("jsonc");
    } else if (suffix == QLatin1String("py") || suffix == QLatin1String("pyw")) {
        configuration.lexer = "python";
        configuration.family = Style_family::python;
        configuration.keywords[0] =
            join_keywords({"False",   "None",     "True",     "and",    "as",   "assert", "async",  "await",
                           "break",   "class",    "continue", "def",    "del",  "elif",   "else",   "except",
                           "finally", "for",      "from",     "global", "if",   "import", "in",     "is",
                           "lambda",  "nonlocal", "not",      "or",     "pass", "raise",  "return", "try",
                           "while",   "with",     "yield",    "match",  "case"});
        // The second set travels separately from the first so that the lexer can give these words
        // a style of their own.
        configuration.keywords[1] =
            join_keywords({"self", "cls", "int", "float", "str", "bool", "list", "dict", "tuple", "set",
                           "object", "classmethod", "staticmethod", "property"});
    } else if (suffix == QLatin1String("rs")) {
        configuration.lexer = "rust";
        configuration.family = Style_family::rust;
        configuration.keywords[0] = join_keywords(
            {"as",     "async", "await", "break", "const",  "continue", "crate", "dyn",  "else",   "enum",
             "extern", "false", "fn",    "for",   "if",     "impl",     "in",    "let",  "loop",   "match",
             "mod",    "move",  "mut",   "pub",   "ref",    "return",   "self",  "Self", "static", "struct",
             "super",  "trait", "true",  "type",  "unsafe", "use",      "where", "while"});
        configuration.keywords[1] = join_keywords(
            {"i8",    "i16", "i32", "i64",  "i128", "isize", "u8",     "u16",    "u32",    "u64", "u128",
             "usize", "f32", "f64", "bool", "char", "str",   "Option", "Result", "String", "Vec"});
    } else if (is_c_like_suffix(suffix)) {
        configuration.lexer = "cpp";
        configuration.family = Style_family::c_like;
        configuration.keywords[0] = join_keywords(
            {"alignas",   "alignof",   "asm",       "auto",     "bool",         "break",
             "case",      "catch",     "char",      "class",    "const",        "constexpr",
             "consteval", "constinit", "continue",  "co_await", "co_return",    "co_yield",
             "decltype",  "default",   "delete",    "do",       "double",       "else",
             "enum",      "explicit",  "export",    "extern",   "false",        "float",
             "for",       "friend",    "goto",      "if",       "inline",       "int",
             "long",      "mutable",   "namespace", "new",      "noexcept",     "nullptr",
             "operator",  "private",   "protected", "public",   "register",     "reinterpret_cast",
             "return",    "short",     "signed",    "sizeof",   "static",       "static_assert",
             "struct",    "switch",    "template",  "this",     "thread_local", "throw",
             "true",      "try",       "typedef",   "typeid",   "typename",     "union",
             "unsigned",  "using",     "virtual",   "void",     "volatile",     "while"});
        // One list serves C++, QML, JavaScript, shader and qmake files, which all use the cpp
        // lexer. A word added for one of them is therefore highlighted in the others too.
        configuration.keywords[1] = join_keywords(
            {"QString",     "QByteArray", "QVariant",   "QObject",   "QWidget",     "QQuickItem",
             "QColor",      "QFont",      "QFileInfo",  "vector",    "string",      "string_view",
             "optional",    "unique_ptr", "shared_ptr", "std",       "signals",     "slots",
             "emit",        "property",   "function",   "var",       "import",      "readonly",
             "Item",        "Rectangle",  "Text",       "MouseArea", "anchors",     "Component",
             "pragma",      "signal",     "uniform",    "in",        "out",         "inout",
             "vec2",        "vec3",       "vec4",       "mat3",      "mat4",        "sampler2D",
             "samplerCube", "float2",     "float3",     "float4",    "half",        "fixed",
             "CONFIG",      "DEFINES",    "SOURCES",    "HEADERS",   "INCLUDEPATH", "QT",
             "TARGET",      "TEMPLATE"});
    }
    return configuration;
}

// Returns a reference to a static table, valid for the rest of the program and built on the first
// call. Styles absent from a table keep the look that reset_syntax_styles gave them.
const std::vector<Family_style>& family_styles(Style_family family)
{
    static const std::vector<Family_style> none;
    static const std::vector<Family_style> c_like{
        {1, 0, false},  {2, 0, false},  {3, 0, false},  {15, 0, false},  {23, 0, false},
        {24, 0, false}, {17, 9, false}, {26, 9, false}, {12, 11, false}, {18, 11, false},
        {4, 1, false},  {8, 1, false},  {5, 3, true},   {16, 4, true},   {19, 4, false},
        {6, 2, false},  {7, 2, false},  {14, 2, false}, {20, 2, false},  {21, 2, false},
        {22, 2, false}, {9, 5, true},   {27, 5, false}, {10, 6, false},  {25, 10, false},
    };
    static const std::vector<Family_style> json{
        {1, 1, false}, {2, 2, false}, {3, 11, false}, {13, 11, false}, {4, 8, true},   {5, 5, false},
        {6, 0, false}, {7, 0, false}, {8, 6, false},  {11, 3, false},  {12, 3, false},
    };
    static const std::vector<Family_style> python{
        {1, 0, false}, {12, 0, false}, {2, 1, false},  {3, 2, false},  {4, 2, false},  {6, 2, false},
        {7, 2, false}, {16, 2, false}, {17, 2, false}, {18, 2, false}, {19, 2, false}, {5, 3, true},
        {14, 4, true}, {8, 4, true},   {9, 7, false},  {15, 9, false}, {10, 6, false}, {13, 11, false},
    };
    static const std::vector<Family_style> cmake{
        {1, 0, false},  {2, 2, false},  {3, 2, false},  {4, 2, false},  {5, 3, true},
        {9, 3, false},  {10, 3, false}, {11, 3, false}, {6, 6, false},  {7, 8, false},
        {13, 8, false}, {8, 7, false},  {12, 7, true},  {14, 1, false},
    };
    static const std::vector<Family_style> rust{
        {1, 0, false},  {2, 0, false},  {3, 0, false},   {4, 0, false},   {5, 1, false},  {6, 3, true},
        {7, 4, true},   {8, 4, false},  {9, 4, false},   {10, 4, false},  {11, 4, false}, {12, 4, false},
        {13, 2, false}, {14, 2, false}, {15, 2, false},  {21, 2, false},  {22, 2, false}, {23, 2, false},
        {16, 6, false}, {18, 8, false}, {19, 10, false}, {20, 11, false},
    };
    // Every enumerator is listed and there is no default, so a compiler that checks switches can
    // point out a new family without a table. The none family ends at the empty table.
    switch (family) {
    case Style_family::c_like:
        return c_like;
    case Style_family::json:
        return json;
    case Style_family::python:
        return python;
    case Style_family::cmake:
        return cmake;
    case Style_family::rust:
        return rust;
    case Style_family::none:
        break;
    }
    return none;
}

// Keeps the current lexer when its name already matches, which also keeps its properties and
// keywords; the caller therefore sends those again each time.
void install_lexer(Quillpane_item& item, const QByteArray& name)
{
    if (qvx::text::current_lexer_name(item) == name)
        return;
    // Creates a new instance, which SCI_SETILEXER below hands over to Scintilla; it must not be
    // released here.
    Scintilla::ILexer5* lexer = CreateLexer(name.constData());
    // qFatal ends the program, so a null lexer never reaches the editor. A lexer name used in
    // lexer_configuration must exist in the linked Lexilla.
    if (!lexer)
        qFatal("Could not create the requested document lexer: %s", name.constData());
    item.send(SCI_SETILEXER, 0, reinterpret_cast<sptr_t>(lexer));
}

}

// Gives the lexer styles the foreground, weight and slant of the default style and clears the
// keyword sets. Backgrounds, fonts and sizes are left as they are.
void reset_syntax_styles(Quillpane_item& item)
{
    // Read once before the loop, which never writes to the default style itself.
    const sptr_t foreground = item.send(SCI_STYLEGETFORE, default_style);
    const sptr_t bold = item.send(SCI_STYLEGETBOLD, default_style);
    const sptr_t italic = item.send(SCI_STYLEGETITALIC, default_style);
    for (int style = 0; style <= 255; ++style) {
        // Skips Scintilla's predefined styles, such as the default, line numbers and brace
        // highlights, which belong to the editor and not to a lexer.
        if (style >= STYLE_DEFAULT && style <= STYLE_LASTPREDEFINED)
            continue;
        item.send(SCI_STYLESETFORE, uptr_t(style), foreground);
        item.send(SCI_STYLESETBOLD, uptr_t(style), bold);
        item.send(SCI_STYLESETITALIC, uptr_t(style), italic);
    }
    for (int set = 0; set < keyword_set_count; ++set)
        item.sends(SCI_SETKEYWORDS, uptr_t(set), "");
}

// Can be called again on the same item, for instance after a rename or a switch between light and
// dark mode, since each step overwrites what the previous call left.
void configure_default_syntax(Quillpane_item& item, const QString& file_name, bool dark_mode)
{
    const Lexer_configuration configuration = lexer_configuration(file_name);
    // Must come before the property and keyword messages, because those go to the lexer installed
    // at that moment.
    install_lexer(item, configuration.lexer);
    // Lexilla's JSON lexer reads comments as errors unless told otherwise; only JSONC files may hold them.
    // Set both ways, since a kept lexer instance may come from the other kind of file.
    if (configuration.family == Style_family::json)
        item.sends(SCI_SETPROPERTY, reinterpret_cast<uptr_t>("lexer.json.allow.comments"),
                   configuration.json_comments ? "1" : "0");
    // Has to run before the colours are applied, or it would wipe them. It also removes leftovers:
    // the Python table colours style 9, which the JSON table does not mention, so without the
    // reset that colour would survive a change of file type.
    reset_syntax_styles(item);
    // Sends all the sets, including unused ones. For JSON, sets 1 to 7 go out as empty lists;
    // constData() of a default QByteArray is still a valid empty C string, not null.
    for (int set = 0; set < keyword_set_count; ++set)
        item.sends(SCI_SETKEYWORDS, uptr_t(set), configuration.keywords[std::size_t(set)].constData());
    for (const Family_style& entry : family_styles(configuration.family)) {
        item.send(SCI_STYLESETFORE, uptr_t(entry.style),
                  qvx::text::scintilla_colour(palette_colour(entry.palette_index, dark_mode)));
        // Nothing needs sending for false, since the reset has already restored the default
        // weight.
        if (entry.bold)
            item.send(SCI_STYLESETBOLD, uptr_t(entry.style), 1);
    }
    // Text styled earlier by another lexer still carries that lexer's style numbers, so plain text
    // is set to style 0 explicitly from start to end.
    if (configuration.family == Style_family::none) {
        // Sets the position where styling begins; SCI_SETSTYLING then works forward from there, so
        // the order matters.
        item.send(SCI_STARTSTYLING, 0, 0);
        item.send(SCI_SETSTYLING, uptr_t(item.send(SCI_GETLENGTH)), 0);
    }
    // An end of -1 means the end of the document, so the whole text is styled again with the new
    // lexer, keywords and properties.
    item.send(SCI_COLOURISE, 0, -1);
}

}
