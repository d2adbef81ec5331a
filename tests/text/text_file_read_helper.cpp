#include "text/text_document_read.h"

#include <QString>

#include <cstdio>

// Reads one file as the text editor would and prints the error code and text, tab-separated.
int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const auto result = qvx::read_text_document_file(QString::fromLocal8Bit(argv[1]), 0);
    std::printf("%s\t%s\n", result.error_code.toUtf8().constData(), result.error_text.toUtf8().constData());
    return 0;
}
