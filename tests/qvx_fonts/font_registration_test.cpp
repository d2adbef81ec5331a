/*
 * Registers fonts with Qt's font database and checks the families, ids and errors that come back.
 * Expected names are mostly read from the source files with fontTools, apart from the code under
 * test. The tests enter at three levels: the record of all framework families, a single shipped
 * font, and raw font bytes.
 */
#include "qvx_fonts/framework_font_families.h"
#include "qvx_fonts/shipped_fonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using qvx_fonts::register_shipped_font;
using qvx_fonts::Shipped_font;

// The family a font file's name table declares, as fontTools reads it, with the mark appended.
QString expected_marked_family(const QString& file, const QString& typographic_override = {})
{
    QProcess reader;
    // Without an override the script takes the Windows US English name with ID 16, and falls back
    // to ID 1 if there is none.
    reader.start(
        QStringLiteral(FONTTOOLS_PYTHON),
        {"-c",
         "import sys\nfrom fontTools.ttLib import TTFont\n"
         "n = TTFont(sys.argv[1])['name']\n"
         "print(sys.argv[2] or (n.getName(16, 3, 1, 0x409) or n.getName(1, 3, 1, 0x409)).toUnicode())",
         QDir(QStringLiteral(SHIPPED_FONT_DIR)).filePath(file), typographic_override});
    reader.waitForFinished(60000);
    return QString::fromUtf8(reader.readAllStandardOutput()).trimmed() + " (qvx)";
}

TEST(Font_registration, framework_families_are_the_marked_names_of_the_shipped_fonts)
{
    const QVX_Framework_font_families& families = qvx_framework_font_families();
    EXPECT_EQ(families.error, QString());
    EXPECT_EQ(families.zerva, expected_marked_family("RobotoCondensed-Regular.ttf"));
    // The light face's typographic family joins the regular face's family.
    EXPECT_EQ(families.zerva_medium, families.zerva);
    // This family is expected without the " (qvx)" suffix that the others carry.
    EXPECT_EQ(families.mono, "Ubuntu Sans Mono derivative qvx");
    EXPECT_EQ(families.fa7_regular, expected_marked_family("FontAwesome7Free-Regular.otf"));
    EXPECT_EQ(families.fa7_solid, "Font Awesome 7 Free Solid (qvx)");
    EXPECT_EQ(families.fa7_brands, expected_marked_family("FontAwesome7Brands-Regular.otf"));
    EXPECT_EQ(families.symbols, expected_marked_family("NotoSansSymbols2-Regular.ttf"));
    EXPECT_EQ(families.jetbrains_mono, expected_marked_family("JetBrainsMono-Regular.ttf"));
    EXPECT_EQ(families.fira_code, expected_marked_family("FiraCode-Regular.ttf"));
    // Equal addresses show that repeated calls return the same record.
    EXPECT_EQ(&qvx_framework_font_families(), &families);
}

TEST(Font_registration, marked_copy_stands_beside_the_installed_family)
{
    // The unmarked family must come from the system's own copy, so the test needs that package
    // installed.
    ASSERT_TRUE(QFile::exists("/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf"))
        << "fonts-jetbrains-mono is not installed";
    // This call registers the fonts, so it must come before the database is listed.
    ASSERT_EQ(qvx_framework_font_families().error, QString());
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains("JetBrains Mono"));
    EXPECT_TRUE(families.contains("JetBrains Mono (qvx)"));
}

TEST(Font_registration, a_registration_is_cached_and_failures_are_not)
{
    const auto first = register_shipped_font(Shipped_font::font_awesome);
    ASSERT_EQ(first.error, QString());
    EXPECT_EQ(first.family, expected_marked_family("FontAwesome.otf"));
    const auto second = register_shipped_font(Shipped_font::font_awesome);
    // An equal id shows that the second call reused the first registration.
    EXPECT_EQ(second.font_id, first.font_id);
    EXPECT_EQ(QFontDatabase::applicationFontFamilies(first.font_id), QStringList{first.family});

    // The second round shows that a failure reports the same error again when it is repeated.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto beyond = register_shipped_font(Shipped_font(12));
        EXPECT_EQ(beyond.error, "Shipped font 12 is not in the font table.");
        EXPECT_EQ(beyond.font_id, -1);
        EXPECT_EQ(beyond.family, QString());
        // Unlike number 12, this font has a table entry, so the lookup gets as far as its resource
        // path and fails there.
        const auto absent = register_shipped_font(Shipped_font::julia_mono);
        EXPECT_EQ(absent.error, "The shipped font :/qvx_fonts/JuliaMono-Regular.ttf is not in the resource.");
        EXPECT_EQ(absent.font_id, -1);
    }
}

TEST(Font_registration, a_font_the_database_cannot_read_is_refused)
{
    // Names but no outlines: marking succeeds, the font database refuses it.
    QByteArray name;
    // The explicit lengths here and below keep the embedded zero bytes, at which a plain string
    // literal would be cut off.
    const QByteArray family = QByteArray("\0F\0x", 4);
    // Format 0, one record, and storage at 0x12 = 18, which is the 6-byte header plus one 12-byte
    // record.
    name += QByteArray("\0\0\0\1\0\x12", 6);
    // Platform 3, encoding 1, US English, name ID 1, four bytes long at storage offset 0.
    name += QByteArray("\0\3\0\1\x04\x09\0\1\0\4\0\0", 12);
    name += family;
    QByteArray font = QByteArray("\0\1\0\0\0\1\0\x10\0\0\0\0", 12);
    // The only table starts at 0x1c = 28, after the 12-byte header and one 16-byte entry. Its
    // length of 6 + 12 + 4 = 22 fits in the last byte of the field.
    font += QByteArray("name") + QByteArray(4, '\0') + QByteArray("\0\0\0\x1c", 4) + QByteArray("\0\0\0", 3) +
            char(name.size());
    font += name;
    const auto registered = qvx_fonts::register_marked_font(font, {});
    // The message contains the marked name, which shows that marking had succeeded before the
    // refusal.
    EXPECT_EQ(registered.error, "The font database refused the marked font Fx (qvx).");
    EXPECT_EQ(registered.font_id, -1);
}

}
