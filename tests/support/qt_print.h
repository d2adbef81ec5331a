#pragma once

// Qt texts and JSON objects as gtest prints them in a failure: as text, not as the bytes of each character. Every C++ file of the
// tests gets this header first (tests/CMakeLists.txt): a printer that only some files of a program saw would make
// gtest's printing of the type differ between them, and the program would print whichever the linker kept.

#if defined(__cplusplus) && __has_include(<QString>)

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <ostream>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << list.join(QStringLiteral(" / ")).toStdString();
}
inline void PrintTo(const QJsonObject& object, std::ostream* out)
{
    *out << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}
QT_END_NAMESPACE

#endif
