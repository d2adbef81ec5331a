#include "qvx_fonts/font_marking.h"

#include <QFile>

#include <cstdio>

// qvx_font_mark IN OUT: marks a font as the framework's registration does, writes it to OUT and prints
// the marked family.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: qvx_font_mark IN OUT\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(in.errorString()));
        return 1;
    }
    const qvx_fonts::Marked_font marked = qvx_fonts::mark_font_family(in.readAll(), {});
    if (!marked.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(marked.error));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(marked.data) != marked.data.size() || !out.flush()) {
        std::fprintf(stderr, "%s: %s\n", argv[2], qPrintable(out.errorString()));
        return 1;
    }
    std::printf("%s\n", marked.family.toUtf8().constData());
    return 0;
}
