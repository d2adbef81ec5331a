/*
 * Tests mark_font_family on tiny fonts built in memory and on the real shipped fonts. The builders
 * nest: integers and UTF-16 text go into a name table, which goes into an sfnt file, so a test can
 * spoil one field and expect one exact error. Shipped fonts are marked, written to a temporary
 * directory and read back by Python with fontTools, which does not share the code under test.
 */
#include "qvx_fonts/font_marking.h"
#include "qvx_fonts/shipped_fonts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

using qvx_fonts::mark_font_family;

// One name record; the value holds bytes already encoded for the platform.
struct Name {
    quint16 platform;
    quint16 name_id;
    QByteArray value;
};

struct Directory_entry {
    QByteArray tag;
    QByteArray data;
    // Directory values that lie about the table; unset means the table's true place.
    std::optional<quint32> offset = std::nullopt;
    // Both overrides change only the directory entry; the table's bytes are still written in their
    // normal place.
    std::optional<quint32> length = std::nullopt;
};

// Big-endian, as sfnt files require. The wide parameter lets callers pass sizes and sums, of which
// the low 16 bits are kept.
QByteArray u16(quint32 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(quint16(value), bytes.data());
    return bytes;
}

QByteArray u32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(value, bytes.data());
    return bytes;
}

// QString already holds UTF-16 units, so a surrogate pair comes out as two units and "F" becomes
// the bytes 00 46.
QByteArray utf16(const QString& text)
{
    QByteArray bytes;
    for (QChar c : text)
        bytes += u16(c.unicode());
    return bytes;
}

// Lays out a 6-byte header, 12 bytes per record, then the string storage. With two names the
// storage starts at 6 + 24 = 30, and each record's offset counts from there.
QByteArray name_table(const QList<Name>& names, quint16 format = 0)
{
    QByteArray header = u16(format) + u16(names.size()) + u16(6 + 12 * names.size());
    QByteArray storage;
    for (const Name& name : names) {
        // Platform 3 records are written as Unicode BMP in US English; other platforms use zero
        // for both fields.
        const quint16 encoding = name.platform == 3 ? 1 : 0;
        const quint16 language = name.platform == 3 ? 0x409 : 0;
        header += u16(name.platform) + u16(encoding) + u16(language) + u16(name.name_id) +
                  u16(name.value.size()) + u16(storage.size());
        // Appended after the record is written, because the record needs the storage size from
        // before its own value. "F" and "G" in UTF-16 thus get offsets 0 and 2.
        storage += name.value;
    }
    return header + storage;
}

// Joins the tables behind a 12-byte header and 16 directory bytes per table. With a 54-byte head
// table and a name table, head starts at 12 + 32 = 44 and name at 100, since head is padded to 56.
// The version needs its explicit length because it contains zero bytes.
QByteArray sfnt(const QList<Directory_entry>& tables, const QByteArray& version = QByteArray("\0\1\0\0", 4))
{
    QByteArray directory;
    QByteArray data;
    const quint32 first = 12 + 16 * tables.size();
    for (const Directory_entry& table : tables) {
        const quint32 offset = table.offset.value_or(first + data.size());
        // The checksum field is zero, so the tests that expect success also rely on marking to
        // accept a font whose stored checksums do not match.
        directory += table.tag + u32(0) + u32(offset) + u32(table.length.value_or(table.data.size()));
        data += table.data;
        // Padding follows the length entry, so the directory records the true length while the
        // next table starts on a multiple of four.
        while (data.size() % 4)
            data += '\0';
    }
    return version + u16(tables.size()) + u16(16) + u16(0) + u16(16 * tables.size() - 16) + directory + data;
}

// 54 bytes is the size of a head table; the contents are filler.
QByteArray head_table()
{
    return QByteArray(54, '\1');
}

// Placing head before name keeps the directory in ascending tag order.
QByteArray font_with_names(const QList<Name>& names)
{
    return sfnt({{"head", head_table()}, {"name", name_table(names)}});
}

// Each name has its own value, so the marked family reveals its source: "F" is the family (ID 1),
// "G" the full name (4), "P" the PostScript name (6) and "T" the typographic family (16).
QByteArray windows_names_font(bool with_typographic_family)
{
    QList<Name> names = {
        {3, 1, utf16("F")}, {3, 2, utf16("Regular")}, {3, 4, utf16("G")}, {3, 6, utf16("P")}};
    if (with_typographic_family)
        names.append({3, 16, utf16("T")});
    return font_with_names(names);
}

TEST(Font_marking, marked_family_is_the_typographic_family_else_the_family)
{
    const auto with_t = mark_font_family(windows_names_font(true), {});
    EXPECT_EQ(with_t.error, QString());
    EXPECT_EQ(with_t.family, "T (qvx)");
    const auto without_t = mark_font_family(windows_names_font(false), {});
    EXPECT_EQ(without_t.error, QString());
    EXPECT_EQ(without_t.family, "F (qvx)");
    // The override replaces "T" before the mark is appended. The entry for ID 6 has no influence
    // on the returned family.
    const auto overridden = mark_font_family(windows_names_font(true), {{16, "Solid"}, {6, "Ignored"}});
    EXPECT_EQ(overridden.family, "Solid (qvx)");
}

struct Malformed_case {
    const char* label;
    QByteArray font;
    QMap<unsigned short, QString> overrides;
    QString error;
};

// Claims three tables, which need 12 + 48 = 60 bytes, but supplies 28.
QByteArray directory_past_end()
{
    return QByteArray("\0\1\0\0", 4) + u16(3) + u16(0) + u16(0) + u16(0) + QByteArray(16, '\0');
}

// Lets the record count disagree with the bytes present. A count of 2 with one record gives 18
// bytes, while the records should end at 30.
QByteArray name_table_with_counted_records(quint16 count, int records_present)
{
    return u16(0) + u16(count) + u16(6 + 12 * count) + QByteArray(12 * records_present, '\0');
}

// The table is 34 bytes long before the cut. Losing the last byte leaves record 0 intact and
// truncates the value of record 1, so the error must name index 1, counted from zero.
QByteArray name_record_past_end()
{
    QByteArray table = name_table({{3, 1, utf16("F")}, {3, 4, utf16("G")}});
    table.chop(1);
    return sfnt({{"name", table}});
}

// The last two cases differ in a subtle way: IDs 2 and 5 give nothing to mark, whereas IDs 4 and 6
// get past that check and fail only because no family can be read afterwards.
TEST(Font_marking, malformed_fonts_fail_with_their_reason)
{
    // In the wrapping case 0xFFFFFFF0 + 0x20 is 0x10 in 32-bit arithmetic, which would look like a
    // valid end, so the bounds check must not wrap. In the case before it, offset 200 lies beyond
    // a font of 120 bytes.
    const QList<Malformed_case> cases = {
        {"ten bytes", QByteArray(10, '\0'), {}, "The font is too short to contain an sfnt header."},
        {"true magic", QByteArray("true") + QByteArray(8, '\0'), {}, "Unsupported sfnt version 0x74727565."},
        {"directory past end",
         directory_past_end(),
         {},
         "The table directory runs past the end of the font."},
        {"table past end",
         sfnt({{"head", head_table()}, {"name", name_table({{3, 1, utf16("F")}}), 200, std::nullopt}}),
         {},
         "Table name runs past the end of the font."},
        {"offset and length wrap 32 bits",
         sfnt(
             {{"glyf", QByteArray(8, '\0'), 0xFFFFFFF0u, 0x20u}, {"name", name_table({{3, 1, utf16("F")}})}}),
         {},
         "Table glyf runs past the end of the font."},
        {"no name table", sfnt({{"head", head_table()}}), {}, "The font has no name table."},
        {"short name table",
         sfnt({{"name", u16(0) + u16(0)}}),
         {},
         "The name table is too short to contain a header."},
        {"name table format 1",
         sfnt({{"name", name_table({{3, 1, utf16("F")}}, 1)}}),
         {},
         "Unsupported name table format 1."},
        {"records past the name table",
         sfnt({{"name", name_table_with_counted_records(2, 1)}}),
         {},
         "The name records run past the end of the name table."},
        {"name record past end",
         name_record_past_end(),
         {},
         "Name record 1 runs past the end of the name table."},
        {"mac byte 0x80",
         font_with_names({{3, 1, utf16("F")}, {1, 1, QByteArray("Caf\x80")}}),
         {},
         "Name ID 1 on platform 1 is not decodable."},
        {"odd utf-16 length",
         font_with_names({{3, 4, utf16("G") + 'x'}}),
         {},
         "Name ID 4 on platform 3 is not decodable."},
        {"lone surrogate",
         font_with_names({{0, 6, u16(0xD800) + u16('A')}}),
         {},
         "Name ID 6 on platform 0 is not decodable."},
        {"unknown platform",
         font_with_names({{2, 1, QByteArray("F")}}),
         {},
         "Name ID 1 on platform 2 is not decodable."},
        {"override beyond ascii on mac",
         font_with_names({{1, 16, QByteArray("T")}}),
         {{16, QStringLiteral("Tö")}},
         "Name ID 16 cannot be encoded for platform 1."},
        {"no family name",
         font_with_names({{3, 2, utf16("Regular")}, {3, 5, utf16("1.0")}}),
         {},
         "The font declares no family name to mark."},
        {"no readable family",
         font_with_names({{3, 4, utf16("G")}, {3, 6, utf16("P")}}),
         {},
         "The marked font has no readable family name."},
    };
    for (const Malformed_case& c : cases) {
        const auto marked = mark_font_family(c.font, c.overrides);
        EXPECT_EQ(marked.error, c.error) << c.label;
        // An error comes with neither data nor family, so no partly marked font is returned.
        EXPECT_TRUE(marked.data.isEmpty()) << c.label;
        EXPECT_TRUE(marked.family.isEmpty()) << c.label;
    }
}

// The overrides, keyed by name ID, go both to the marking call and to the checker.
struct Shipped_case {
    const char* file;
    QMap<unsigned short, QString> overrides;
};

// Marks every shipped font that registration marks and lets fontTools judge the result: names, table
// checksums and the whole-file sum.
TEST(Font_marking, shipped_fonts_verify_with_an_independent_checker)
{
    const QList<Shipped_case> cases = {
        {"RobotoCondensed-Regular.ttf", {}},
        {"RobotoCondensed-Light.ttf", {}},
        {"FontAwesome.otf", {}},
        {"FontAwesome7Brands-Regular.otf", {}},
        {"FontAwesome7Free-Regular.otf", {}},
        {"FontAwesome7Free-Solid.otf", {{16, QStringLiteral("Font Awesome 7 Free Solid")}}},
        {"NotoSansSymbols2-Regular.ttf", {}},
        {"JetBrainsMono-Regular.ttf", {}},
        {"FiraCode-Regular.ttf", {}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    qvx_fonts::initialize_resources();
    for (const Shipped_case& c : cases) {
        QFile in(QStringLiteral(":/qvx_fonts/") + c.file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << c.file;
        const QByteArray original = in.readAll();
        const auto marked = mark_font_family(original, c.overrides);
        ASSERT_EQ(marked.error, QString()) << c.file;

        const QString original_path = dir.filePath(QStringLiteral("original-") + c.file);
        const QString marked_path = dir.filePath(QStringLiteral("marked-") + c.file);
        // Each file closes at the end of its iteration, so both are complete on disk before the
        // checker starts.
        for (const auto& [path, bytes] :
             {std::pair{original_path, original}, std::pair{marked_path, marked.data}}) {
            QFile out(path);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        }
        QStringList arguments = {QStringLiteral(FONT_CHECKER), original_path, marked_path};
        // Passes overrides in the form "16=Font Awesome 7 Free Solid", so the checker knows which
        // names were replaced on purpose.
        for (auto it = c.overrides.cbegin(); it != c.overrides.cend(); ++it)
            arguments.append(QString::number(it.key()) + '=' + it.value());
        QProcess checker;
        checker.start(QStringLiteral(FONTTOOLS_PYTHON), arguments);
        ASSERT_TRUE(checker.waitForFinished(60000)) << c.file;
        const QStringList lines =
            QString::fromUtf8(checker.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(checker.exitCode(), 0) << c.file << ": " << lines.join("; ").toStdString()
                                         << checker.readAllStandardError().toStdString();
        // Guards the call to first() below, which is invalid on an empty list.
        ASSERT_FALSE(lines.isEmpty()) << c.file;
        // The checker's first output line is the family it read from the marked file.
        EXPECT_EQ(marked.family, lines.first()) << c.file;
    }
}

TEST(Font_marking, solid_icon_font_takes_the_override_on_every_platform)
{
    qvx_fonts::initialize_resources();
    QFile in(QStringLiteral(":/qvx_fonts/FontAwesome7Free-Solid.otf"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QTemporaryDir dir;
    const QString path = dir.filePath("solid.otf");
    const auto marked = mark_font_family(in.readAll(), {{16, QStringLiteral("Font Awesome 7 Free Solid")}});
    ASSERT_EQ(marked.error, QString());
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(marked.data) == marked.data.size());
    // Flushes the font before Python reads it from the path.
    out.close();
    QProcess dump;
    dump.start(QStringLiteral(FONTTOOLS_PYTHON), {"-c",
                                                  "import sys\nfrom fontTools.ttLib import TTFont\n"
                                                  "for r in TTFont(sys.argv[1])['name'].names:\n"
                                                  "    r.nameID == 16 and print(r.platformID, r.toUnicode())",
                                                  path});
    ASSERT_TRUE(dump.waitForFinished(60000));
    // Exactly two ID 16 records are expected, on platforms 1 and 3, and both must carry the
    // override and the mark.
    EXPECT_EQ(QString::fromUtf8(dump.readAllStandardOutput()),
              "1 Font Awesome 7 Free Solid (qvx)\n3 Font Awesome 7 Free Solid (qvx)\n");
}

}
