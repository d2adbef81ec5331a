/*
 * Checks how a provider name becomes a colour: the name hashes to a palette index, the index is
 * toned down to a muted colour, and the chosen index is saved in the settings so that a later
 * service gives the same colour. The tests that use the usage category register it on the service
 * before asking for colours. They then compare the returned colour, or the index read back from
 * the settings, with one worked out from the hash or by a search through the palette. A null
 * settings pointer runs the same lookup with nowhere to save the result.
 */
#include "framework/qvx_property_provider.h"
#include "framework/qvx_provider_color_service.h"

#include <QColor>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const QString usage = QStringLiteral("usage");

// The fallback of -1 lies outside the palette, so a missing entry cannot be taken for a real
// index.
int stored_index(const QVX_property_provider& settings, const QString& name)
{
    return settings.conf_get(QStringLiteral("provider_color_index_") + name, -1).toInt();
}

// Builds the expected colour with the 0.85 alpha that named providers get. Going through fromRgbF
// gives the same channel rounding as QColor itself, so the tests can compare with ==.
QColor toned(QVX_provider_color_service& service, int index)
{
    const qvx::Color_rgb rgb = service.toned_color_for_index(index);
    return QColor::fromRgbF(rgb.red, rgb.green, rgb.blue, 0.85f);
}

TEST(Provider_color_service, every_toned_colour_lies_in_the_quiet_band)
{
    QVX_provider_color_service service;
    ASSERT_EQ(service.palette_size(), 256);
    for (int index = 0; index < 256; ++index) {
        const qvx::Color_hsl hsl = qvx::rgb_to_hsl(service.toned_color_for_index(index));
        // The slack of 1e-5 absorbs float rounding from the trip through RGB and back to HSL.
        EXPECT_GE(hsl.saturation, 0.05f - 1e-5f) << index;
        EXPECT_LE(hsl.saturation, 0.58f + 1e-5f) << index;
        EXPECT_GE(hsl.lightness, 0.38f - 1e-5f) << index;
        EXPECT_LE(hsl.lightness, 0.62f + 1e-5f) << index;
    }
    service.register_provider_category(usage);
    // QColor keeps 16 bits per channel.
    EXPECT_NEAR(service.get_provider_color(QStringLiteral("alpha"), usage, nullptr).alphaF(), 0.85f, 1e-4f);
    EXPECT_NEAR(service.get_provider_color(QStringLiteral("x"), QString(), nullptr).alphaF(), 0.85f, 1e-4f);
    // A name made of blanks counts as no name: it gets mid grey at alpha 0.7 instead of a palette
    // colour.
    const QColor grey = service.get_provider_color(QStringLiteral("   "), usage, nullptr);
    EXPECT_EQ(grey, QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.7f));
}

TEST(Provider_color_service, the_first_provider_takes_its_hash_and_keeps_it_across_services)
{
    QTemporaryDir directory;
    const QString name = QStringLiteral("openai");
    const int expected = int(QVX_provider_color_service::stable_hash(name) % 256u);
    QColor first;
    {
        // This block destroys the first settings object and service at its end, so what the second
        // pair finds must come from the directory.
        QVX_property_provider settings;
        settings.set_persistence_path(directory.path());
        QVX_provider_color_service service;
        service.register_provider_category(usage);
        // The padding is trimmed before hashing and saving, which is why the index is found under
        // the plain name.
        first = service.get_provider_color(QStringLiteral("  openai "), usage, &settings);
        EXPECT_EQ(first, toned(service, expected));
        EXPECT_EQ(stored_index(settings, name), expected);
    }
    // A new provider on the same file, with another provider asked first, still gets the stored colour.
    QVX_property_provider settings;
    settings.set_persistence_path(directory.path());
    // Read before the second service exists, so the value cannot be a freshly computed hash.
    EXPECT_EQ(stored_index(settings, name), expected);
    QVX_provider_color_service service;
    service.register_provider_category(usage);
    EXPECT_EQ(service.get_provider_color(name, usage, &settings), first);
    EXPECT_EQ(QVX_provider_color_service::stable_hash(QString()), 5381u);
}

TEST(Provider_color_service, a_stored_index_that_collides_or_sits_too_close_is_replaced_and_rewritten)
{
    QVX_property_provider settings;
    QVX_provider_color_service service;
    service.register_provider_category(usage);
    service.get_provider_color(QStringLiteral("first"), usage, &settings);
    const int taken = stored_index(settings, QStringLiteral("first"));

    // The same index, and a neighbour whose toned colour lies within 0.04.
    int near = -1;
    // Stops at the first index that is not the taken one but lies too close to it. The limit is on
    // the squared distance, so 0.04 means a distance of 0.2.
    for (int index = 0; index < 256 && near < 0; ++index) {
        const float distance = QVX_provider_color_service::color_distance_squared(
            service.toned_color_for_index(index), service.toned_color_for_index(taken));
        if (index != taken && distance < 0.04f)
            near = index;
    }
    ASSERT_GE(near, 0);
    settings.conf_set_int(QStringLiteral("provider_color_index_second"), taken);
    // Adding 256 puts the value outside the palette. It wraps back to near, so the closeness check
    // has to work on the wrapped index.
    settings.conf_set_int(QStringLiteral("provider_color_index_third"), near + 256);
    // The order matters: second picks its replacement first, and third must then avoid both
    // colours already in use.
    service.get_provider_color(QStringLiteral("second"), usage, &settings);
    service.get_provider_color(QStringLiteral("third"), usage, &settings);

    const int second = stored_index(settings, QStringLiteral("second"));
    const int third = stored_index(settings, QStringLiteral("third"));
    EXPECT_NE(second, taken);
    EXPECT_NE(third, near);
    EXPECT_NE(third, second);
    // The second provider gets the free colour farthest from the first.
    float farthest = 0.0f;
    for (int index = 0; index < 256; ++index) {
        if (index != taken)
            farthest = std::max(
                farthest, QVX_provider_color_service::color_distance_squared(
                              service.toned_color_for_index(index), service.toned_color_for_index(taken)));
    }
    // Compares distances, not indexes, because two palette entries may be equally far from the
    // taken one.
    EXPECT_FLOAT_EQ(QVX_provider_color_service::color_distance_squared(service.toned_color_for_index(second),
                                                                       service.toned_color_for_index(taken)),
                    farthest);
}

TEST(Provider_color_service, a_stored_value_beyond_the_palette_wraps_when_acceptable)
{
    QVX_property_provider settings;
    // 300 modulo 256 is 44. No other provider holds a colour here, so 44 is accepted and written
    // back in its wrapped form.
    settings.conf_set_int(QStringLiteral("provider_color_index_solo"), 300);
    QVX_provider_color_service service;
    service.register_provider_category(usage);
    EXPECT_EQ(service.get_provider_color(QStringLiteral("solo"), usage, &settings), toned(service, 44));
    EXPECT_EQ(stored_index(settings, QStringLiteral("solo")), 44);
}

TEST(Provider_color_service, other_categories_hash_their_composite_key)
{
    QVX_provider_color_service service;
    // Outside the usage category the hashed text is the category, two colons and the trimmed name.
    // An empty category is hashed as generic.
    const auto composite = [&](const char* key) {
        return toned(service, int(QVX_provider_color_service::stable_hash(QString::fromLatin1(key)) % 256u));
    };
    EXPECT_EQ(service.get_provider_color(QStringLiteral("x"), QString(), nullptr), composite("generic::x"));
    EXPECT_EQ(service.get_provider_color(QStringLiteral(" x"), QStringLiteral("tags"), nullptr),
              composite("tags::x"));
    // Plain C++ remainder would leave -1 negative; the index has to wrap round to the last palette
    // entry.
    EXPECT_EQ(service.normalize_index(-1), 255);
}

}
