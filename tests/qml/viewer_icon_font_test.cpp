#include "qvx_fonts/framework_font_families.h"

#include <QFont>
#include <QRawFont>

#include <gtest/gtest.h>

namespace {

// The viewer draws its spinner and its prune button as single glyphs of the embedded solid icon face; a
// face without them would show empty boxes.
TEST(Viewer_icon_font, solid_face_holds_the_gear_and_the_trash_can)
{
    const QVX_Framework_font_families& families = qvx_framework_font_families();
    ASSERT_FALSE(families.fa7_solid.isEmpty()) << families.error.toStdString();
    QFont font(families.fa7_solid);
    font.setPixelSize(14);
    const QRawFont face = QRawFont::fromFont(font);
    ASSERT_TRUE(face.isValid());
    EXPECT_EQ(face.familyName(), families.fa7_solid);
    for (const char32_t glyph : {U'\uf013', U'\uf1f8'})
        EXPECT_TRUE(face.supportsCharacter(glyph)) << std::hex << unsigned(glyph);
}

}
