#include "quillpane/quillpane_item.h"
#include "text/document_syntax.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

// Shows what the syntax set-up makes of file names and files:
//   editor_probe syntax NAME...           per name: lexer and the three comment tokens, tab-separated
//   editor_probe styles FILE [--dark]     per document line: its style runs as STYLExBYTES, line end included
namespace {

int usage()
{
    std::fputs("usage: editor_probe syntax NAME...\n       editor_probe styles FILE [--dark]\n", stderr);
    return 2;
}

QByteArray lexer_language(const Quillpane_item& item)
{
    QByteArray name(item.send(SCI_GETLEXERLANGUAGE, 0, 0) + 1, '\0');
    item.send(SCI_GETLEXERLANGUAGE, 0, reinterpret_cast<sptr_t>(name.data()));
    return QByteArray(name.constData());
}

int print_syntax(const QStringList& names)
{
    for (const QString& name : names) {
        Quillpane_item item;
        qvx::text::configure_document_syntax(item, name, false);
        const qvx::text::Comment_syntax comments = qvx::text::document_comment_syntax(item, name);
        std::printf("%s\t%s\t%s\t%s\n", lexer_language(item).constData(), comments.line_comment,
                    comments.block_open, comments.block_close);
    }
    return 0;
}

QByteArray style_runs(const Quillpane_item& item, sptr_t begin, sptr_t end)
{
    QByteArray runs;
    sptr_t run_start = begin;
    for (sptr_t position = begin; position <= end; ++position) {
        const bool run_ends = position == end || item.send(SCI_GETSTYLEAT, uptr_t(position)) !=
                                                     item.send(SCI_GETSTYLEAT, uptr_t(run_start));
        if (!run_ends)
            continue;
        if (position > run_start) {
            if (!runs.isEmpty())
                runs += ' ';
            runs += QByteArray::number(qlonglong(item.send(SCI_GETSTYLEAT, uptr_t(run_start)))) + 'x' +
                    QByteArray::number(qlonglong(position - run_start));
        }
        run_start = position;
    }
    return runs;
}

int print_styles(const QString& path, bool dark)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "editor_probe: cannot read %s\n", qPrintable(path));
        return 1;
    }
    Quillpane_item item;
    item.set_text(QString::fromUtf8(file.readAll()));
    qvx::text::configure_document_syntax(item, path, dark);
    const sptr_t lines = item.send(SCI_GETLINECOUNT);
    for (sptr_t line = 0; line < lines; ++line) {
        const sptr_t begin = item.send(SCI_POSITIONFROMLINE, uptr_t(line));
        const sptr_t end =
            line + 1 < lines ? item.send(SCI_POSITIONFROMLINE, uptr_t(line + 1)) : item.send(SCI_GETLENGTH);
        std::printf("%s\n", style_runs(item, begin, end).constData());
    }
    return 0;
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments().mid(1);
    if (arguments.size() >= 2 && arguments[0] == QLatin1String("syntax"))
        return print_syntax(arguments.mid(1));
    if ((arguments.size() == 2 || (arguments.size() == 3 && arguments[2] == QLatin1String("--dark"))) &&
        arguments[0] == QLatin1String("styles"))
        return print_styles(arguments[1], arguments.size() == 3);
    return usage();
}
