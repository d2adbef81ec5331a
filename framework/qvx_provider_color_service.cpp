/*
 * Maps a name and category to a palette index and returns that entry toned down and slightly
 * transparent. In a registered provider category the index comes from memory, then from the
 * settings, and failing both is picked far from the colours in use; elsewhere it is a hash modulo
 * the palette size. Provider indexes are keyed by the name alone, so one name in two provider
 * categories has one colour. Categories have to be registered before their colours are asked for,
 * or the name takes the hash route.
 */
#include "framework/qvx_provider_color_service.h"

#include "framework/qvx_property_provider.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {

// A squared distance: 0.04 equals a gap of 0.2 in a single channel whose range is 0 to 1.
constexpr float least_distance_to_used = 0.04f;
const QString index_key_prefix = QStringLiteral("provider_color_index_");

QList<qvx::Color_rgb> make_palette()
{
    // Positions in this table are what the settings store and what hashes select, so reordering,
    // inserting or removing entries changes the colours of existing names.
    static const std::uint32_t entries[] = {
        0x9978ba, 0x33cc33, 0xcc8033, 0x66ccbb, 0x3333cc, 0xcc3366, 0xcccc33, 0x588f3d, 0xcc33cc, 0x875045,
        0x457187, 0xbaaf78, 0x773399, 0x33cc80, 0x3366cc, 0xcc4c33, 0xd65cad, 0x8f3d66, 0x99d65c, 0x5c99d6,
        0xa38f29, 0x458766, 0x33b2cc, 0x455087, 0xcc6666, 0xc28b70, 0xba788e, 0x3da329, 0x8f743d, 0x78ba83,
        0xa1b34d, 0x705cd6, 0xbb66cc, 0xa35229, 0x333399, 0x7c4587, 0x3d8f8f, 0x993344, 0xa3298f, 0x7c8745,
        0xd6c25c, 0x9933cc, 0xc270a7, 0x6457a8, 0x78a4ba, 0x29a366, 0xa32929, 0x66cc66, 0x29a38f, 0x5c85d6,
        0xcc9933, 0xd6855c, 0x40bf95, 0xcc6688, 0xbf4080, 0x78baba, 0xc2d65c, 0xcc334d, 0xa85764, 0x99c270,
        0x7883ba, 0x7aa329, 0xcc6633, 0xaa40bf, 0x7f40bf, 0x80cc33, 0xa37a29, 0x339944, 0x993377, 0xcc33b2,
        0xd6ad5c, 0xc2c270, 0x336699, 0x4040bf, 0x4095bf, 0x2952a3, 0xcc3399, 0xd65cd6, 0xd6995c, 0x8866cc,
        0xa36629, 0xa3a329, 0xa857a8, 0x6eb34d, 0x458750, 0xccb333, 0x994433, 0x876645, 0xba7878, 0x663d8f,
        0x577fa8, 0x5d4db3, 0x78ba99, 0x3d3d8f, 0x70c270, 0xb3804d, 0x40bf40, 0x298fa3, 0x5229a3, 0xbf5540,
        0xb3914d, 0x5cd699, 0xa770c2, 0xb36f4d, 0x33cccc, 0xb2cc33, 0xa32952, 0x6abf40, 0xd65c70, 0xcc3333,
        0x5b4587, 0x87455b, 0xa4ba78, 0x33cc66, 0x33ccb3, 0x5764a8, 0xa86457, 0xcc7766, 0x995cd6, 0xb3a24d,
        0xd65cc2, 0xbfbf40, 0x9ba857, 0xba9978, 0xaacc66, 0x95bf40, 0x748f3d, 0x407fbf, 0xbf92bc, 0x526d40,
        0x406d64, 0xbf9892, 0x6d4064, 0x40526d, 0x6cbde5, 0x6d6a40, 0xd27fcc, 0x6d4046, 0x6ce56c, 0x1a936b,
        0x8b1a93, 0x828924, 0x929ebf, 0x7b2d80, 0x804e2d, 0x6d5240, 0x6ce5bd, 0x9ebf92, 0x8d5382, 0x52406d,
        0x7f40dd, 0xbf92a4, 0x8a7fd2, 0x6ce58c, 0x6c7ce5, 0x802d2d, 0xa9dd40, 0x931a5b, 0xd04e4e, 0x2d8038,
        0x3f8924, 0x9e92bf, 0x224cbf, 0x1a1a93, 0x76d4db, 0xc389c8, 0xd4db76, 0x802d43, 0x6a8d53, 0x406d52,
        0x91db76, 0x2fa9b1, 0xac7299, 0xbfb092, 0x2fb152, 0x807b2d, 0x6022bf, 0x4d2489, 0xdd4094, 0x92bfaa,
        0x6b1a93, 0x8d8253, 0x2d8070, 0x6ce5dd, 0x994848, 0xdbac76, 0x373776, 0x763737, 0xbd6ce5, 0xbe40dd,
        0x6add40, 0xac76db, 0x1c1ce3, 0xe31c1c, 0xe3581c, 0x7f1ce3, 0x1ce31c, 0xcfe31c, 0xe3931c, 0x93e31c,
        0xe31ce3, 0xbb1ce3, 0xe31c44, 0x3c575d, 0xee77b3, 0xa2bdc3, 0x4d7128, 0x712863, 0xe2838d, 0x882911,
        0xe31ca7, 0xe3bb1c, 0x1ce36c, 0x4959e9, 0x1d727c, 0x7c561d, 0x1ca7e3, 0xe3a71c, 0xe31c6c, 0xc7cd98,
        0x6ce31c, 0x1c93e3, 0x1c7fe3, 0xe37f1c, 0x454e36, 0xf37c5e, 0xecd08d, 0x4e3649, 0xe4f35e, 0x1c1c69,
        0x255f2b, 0xc4b1c9, 0xc8f684, 0x597b09, 0x25375f, 0xcce396, 0x2eef55, 0x4e255f, 0x96e39e, 0xec8db3,
        0x75608a, 0x8a606d, 0x2eefb5, 0xf69a84, 0xf35e8a, 0xea84f6, 0xe39e96, 0x4e3b36, 0x5f253c, 0xef2ec9,
        0x96a6e3, 0x2eefdc, 0xf35ef3, 0xa85ef3, 0xab1d0d, 0xf684df,
    };
    QList<qvx::Color_rgb> palette;
    palette.reserve(int(std::size(entries)));
    // Splits each entry into three bytes and scales them to 0 to 1; a byte of 51 becomes 0.2.
    for (const std::uint32_t rgb : entries)
        palette.append({float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
                        float(rgb & 0xff) / 255.0f});
    return palette;
}

const QList<qvx::Color_rgb>& shared_palette()
{
    // Built once on first use, so the returned reference stays valid for later calls.
    static const QList<qvx::Color_rgb> palette = make_palette();
    return palette;
}

}

struct QVX_provider_color_service::Impl {
    QSet<QString> provider_categories;
    // Trimmed name to palette index; entries stay for the life of the service, so a colour does
    // not change during a run.
    QHash<QString, int> provider_assignments;
    // Keyed by category and name joined with "::", so the same name may differ between categories.
    QHash<QString, int> other_assignments;
    // Toning depends on the index alone, so entries need no invalidation.
    std::unordered_map<int, qvx::Color_rgb> toned_cache;
};

QVX_provider_color_service::QVX_provider_color_service(QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
}

QVX_provider_color_service::~QVX_provider_color_service() = default;

void QVX_provider_color_service::register_provider_category(const QString& category)
{
    d->provider_categories.insert(category);
}

QColor QVX_provider_color_service::get_provider_color(const QString& name, const QString& category,
                                                      QObject* settings_manager)
{
    const QString key = name.trimmed();
    // A blank name gets a neutral grey and leaves no assignment behind.
    if (key.isEmpty())
        return QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.7f);
    int index = 0;
    if (is_provider_category(category)) {
        const auto known = d->provider_assignments.constFind(key);
        // A name already known this run skips the settings and the distance checks.
        index = known != d->provider_assignments.cend() ? *known : provider_index(key, settings_manager);
    } else {
        // An empty category shares its colours with one literally named "generic".
        const QString composite =
            (category.isEmpty() ? QStringLiteral("generic") : category) + QStringLiteral("::") + key;
        const auto known = d->other_assignments.constFind(composite);
        if (known != d->other_assignments.cend()) {
            index = *known;
        } else {
            // Depends on nothing but the text, so it repeats across runs without being saved; two
            // names may share a colour.
            index = int(stable_hash(composite) % std::uint32_t(palette_size()));
            d->other_assignments.insert(composite, index);
        }
    }
    const qvx::Color_rgb toned = toned_color_for_index(index);
    return QColor::fromRgbF(toned.red, toned.green, toned.blue, 0.85f);
}

// A stored index is kept unless another provider holds it or its colour is too close to a used one.
int QVX_provider_color_service::provider_index(const QString& key, QObject* settings_manager)
{
    // Index to owner for the other providers; the key itself is left out so that it cannot block
    // its own index.
    QHash<int, QString> used;
    for (auto it = d->provider_assignments.cbegin(); it != d->provider_assignments.cend(); ++it) {
        if (it.key() != key)
            used.insert(it.value(), it.key());
    }
    // Null or an object of another class gives null here, and the choice then lasts for this run
    // only.
    auto* settings = qobject_cast<QVX_property_provider*>(settings_manager);
    int index = -1;
    if (settings) {
        // The default of -1 marks an index not yet stored; negative values are passed over.
        const int stored = settings->conf_get(index_key_prefix + key, -1).toInt();
        if (stored >= 0) {
            // Brings an index from a larger range back into the palette: with 256 entries, 300
            // becomes 44.
            const int candidate = normalize_index(stored);
            const float distance = min_distance_to_used(candidate, used);
            // With no other provider the distance is infinite and the stored index stands.
            // Otherwise the outcome depends on the order of requests: the provider asked for first
            // keeps its colour and a later one too close to it moves.
            const bool too_close = std::isfinite(distance) && distance < least_distance_to_used;
            if (!used.contains(candidate) && !too_close)
                index = candidate;
        }
    }
    if (index < 0)
        index = choose_spread_index(key, used);
    d->provider_assignments.insert(key, index);
    // Written back even when unchanged, so a replacement chosen above is what the next run finds.
    if (settings)
        settings->conf_set(index_key_prefix + key, index);
    return index;
}

const QList<qvx::Color_rgb>& QVX_provider_color_service::palette() const
{
    return shared_palette();
}

int QVX_provider_color_service::palette_size() const
{
    return int(palette().size());
}

std::uint32_t QVX_provider_color_service::stable_hash(const QString& text)
{
    // Unsigned arithmetic wraps at 32 bits by definition. "a" gives 5381 * 33 + 97 = 177670, which
    // is index 6 of 256. Qt's own qHash would not do, as its seed can differ between runs.
    std::uint32_t hash = 5381;
    for (const QChar unit : text)
        hash = hash * 33u + unit.unicode();
    return hash;
}

float QVX_provider_color_service::color_distance_squared(const qvx::Color_rgb& a, const qvx::Color_rgb& b)
{
    // The root is left out since comparisons come out the same; channels from 0 to 1 give a result
    // from 0 to 3.
    const float dr = a.red - b.red;
    const float dg = a.green - b.green;
    const float db = a.blue - b.blue;
    return dr * dr + dg * dg + db * db;
}

int QVX_provider_color_service::normalize_index(int index) const
{
    const int size = palette_size();
    if (size <= 0)
        return 0;
    // The remainder takes the sign of the dividend in C++: -1 % 256 is -1, which the next line
    // turns into 255.
    const int remainder = index % size;
    return remainder < 0 ? remainder + size : remainder;
}

qvx::Color_rgb QVX_provider_color_service::tone_down(const qvx::Color_rgb& colour) const
{
    qvx::Color_hsl hsl = qvx::rgb_to_hsl(colour);
    // Compresses saturation and caps it at 0.58: 0.5 becomes 0.39, while 1.0 would give 0.73 and
    // is cut to 0.58. A pure grey gains 0.05.
    hsl.saturation = std::clamp(std::min(std::fmaf(0.68f, hsl.saturation, 0.05f), 0.58f), 0.0f, 1.0f);
    // Keeps lightness between 0.38 and 0.62: 0.5 stays at 0.5, 0.2 rises to 0.38 and 0.9 drops to
    // 0.62.
    hsl.lightness =
        std::clamp(std::max(std::min(std::fmaf(0.92f, hsl.lightness, 0.04f), 0.62f), 0.38f), 0.0f, 1.0f);
    return qvx::hsl_to_rgb(hsl);
}

qvx::Color_rgb QVX_provider_color_service::toned_color_for_index(int index)
{
    const int size = palette_size();
    if (size <= 0)
        return {0.5f, 0.5f, 0.5f};
    // Wraps large values but not negative ones, so callers must pass an index of at least 0;
    // normalize_index deals with the rest.
    index %= size;
    const auto cached = d->toned_cache.find(index);
    if (cached != d->toned_cache.end())
        return cached->second;
    const qvx::Color_rgb toned = tone_down(palette()[index]);
    d->toned_cache.emplace(index, toned);
    return toned;
}

bool QVX_provider_color_service::is_provider_category(const QString& category) const
{
    return d->provider_categories.contains(category);
}

float QVX_provider_color_service::min_distance_to_used(int index, const QHash<int, QString>& used)
{
    // Infinity is the result for an empty set, and callers test for it.
    float nearest = std::numeric_limits<float>::infinity();
    const qvx::Color_rgb colour = toned_color_for_index(index);
    // Compares toned colours, since toning brings entries closer together than the raw palette
    // suggests.
    for (auto it = used.cbegin(); it != used.cend(); ++it)
        nearest = std::min(nearest, color_distance_squared(colour, toned_color_for_index(it.key())));
    return nearest;
}

// The farthest free colour from the used ones; the distance from the hash's start only breaks ties.
int QVX_provider_color_service::choose_spread_index(const QString& key, const QHash<int, QString>& used)
{
    const int size = palette_size();
    if (size <= 0)
        return 0;
    // The guard above keeps this modulo from dividing by zero.
    const int start = int(stable_hash(key) % std::uint32_t(size));
    int best = -1;
    float best_score = 0.0f;
    // Visits each index once, wrapping past the end: a start of 250 goes on to 255 and then 0.
    for (int step = 0; step < size; ++step) {
        const int index = (start + step) % size;
        if (used.contains(index))
            continue;
        const float distance = min_distance_to_used(index, used);
        // Nothing is in use yet, so the first provider gets the position its own hash selects.
        if (std::isinf(distance))
            return index;
        // The bonus falls from one millionth at step 0 to almost nothing at the last step, too
        // little to outweigh a visible difference in distance.
        const float score = distance + float(size - step) / (float(size) * 1000000.0f);
        if (best < 0 || score > best_score) {
            best = index;
            best_score = score;
        }
    }
    // With the whole palette taken, the name shares the colour at its hash position.
    return best < 0 ? start : best;
}
