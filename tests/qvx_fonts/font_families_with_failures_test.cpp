#include "qvx_fonts/framework_font_families.h"

#include <gtest/gtest.h>

namespace {

// Linked with a resource set whose JetBrains Mono is ten bytes long and which lacks Fira Code.
TEST(Font_families_with_failures, two_failures_are_joined_and_the_other_fonts_register)
{
    const QVX_Framework_font_families& families = qvx_framework_font_families();
    EXPECT_EQ(families.error, "The font is too short to contain an sfnt header.; "
                              "The shipped font :/qvx_fonts/FiraCode-Regular.ttf is not in the resource.");
    EXPECT_EQ(families.jetbrains_mono, QString());
    EXPECT_EQ(families.fira_code, QString());
    for (const QString& family : {families.zerva, families.zerva_medium, families.mono, families.fa7_regular,
                                  families.fa7_solid, families.fa7_brands, families.symbols})
        EXPECT_FALSE(family.isEmpty());
}

}
