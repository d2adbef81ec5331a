/*
 * Command-line front end to find_path_spans(): it sorts the arguments into options, known paths
 * and one text, then prints the spans in the order they are returned. Results go to standard
 * output and the usage message to standard error with exit code 2, so a caller can compare the
 * output as it is.
 */
#include "framework/path_spans.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdio>

using qvx::text_layout::Path_syntax;

// path_span_probe [--known PATH]... [--syntax native|windows|posix|automatic] [--no-detect] TEXT
// Prints each span's text and syntax, tab-separated, one span a line.
int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    const QHash<QString, Path_syntax> syntaxes = {{"native", Path_syntax::NATIVE},
                                                  {"windows", Path_syntax::WINDOWS},
                                                  {"posix", Path_syntax::POSIX},
                                                  {"automatic", Path_syntax::AUTOMATIC}};
    QStringList known;
    Path_syntax syntax = Path_syntax::NATIVE;
    bool detect = true;
    QStringList texts;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // An option that lacks its value, or a syntax name not in the table, falls through to the
        // texts. "--syntax foo TEXT" thus yields three texts and ends in the usage message.
        if (argument == "--known" && i + 1 < arguments.size()) {
            // The increment consumes the value, so the loop does not see it as an argument of its
            // own.
            known.append(arguments[++i]);
        } else if (argument == "--syntax" && i + 1 < arguments.size() &&
                   syntaxes.contains(arguments[i + 1])) {
            syntax = syntaxes.value(arguments[++i]);
        } else if (argument == "--no-detect") {
            detect = false;
        } else {
            texts.append(argument);
        }
    }
    if (texts.size() != 1) {
        std::fprintf(stderr,
                     "usage: path_span_probe [--known PATH]... [--syntax native|windows|posix|automatic] "
                     "[--no-detect] TEXT\n");
        return 2;
    }
    const QString& text = texts.first();
    for (const auto& span : qvx::text_layout::find_path_spans(text, known, syntax, detect)) {
        // The output knows two names only; every syntax other than WINDOWS is printed as posix.
        const char* name = span.syntax == Path_syntax::WINDOWS ? "windows" : "posix";
        std::printf("%s\t%s\n", text.mid(span.start, span.length).toUtf8().constData(), name);
    }
    return 0;
}
