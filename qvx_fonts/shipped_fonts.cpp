/*
 * Loads the fonts embedded in the resource into Qt's application font database and reports the
 * family under which each can be used. register_shipped_font turns the enum value into a table
 * row, reads the bytes and sends them down one of two paths: marked rows go through
 * mark_font_family first, the unmarked row is registered as it is. Both paths then ask the
 * database which families it found and withdraw the font when the answer is not the expected one.
 * Successful results stay in a process-wide cache that has no lock.
 */
#include "qvx_fonts/shipped_fonts.h"

#include "qvx_fonts/font_marking.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QStringList>

#include <array>

// Resource initialisers must be called from the global namespace.
static void initialize_qvx_fonts_resource()
{
    // Refers to the resource's generated initialiser by name, which is needed when the resource is
    // linked from a static library, where the linker could otherwise drop it.
    Q_INIT_RESOURCE(qvx_fonts);
}

namespace qvx_fonts {
namespace {

constexpr unsigned short typographic_family_id = 16;

struct Shipped_font_row {
    const char* resource_path;
    bool marked;
    const char* typographic_family_override;
    const char* declared_family;
};

// Indexed by the value of Shipped_font, so the rows must keep the order of the enum: value 9 has
// to be the Ubuntu Sans Mono row. A row with marked set to false needs declared_family, since
// register_unmarked_font compares the database's answer with it.
constexpr std::array<Shipped_font_row, 12> shipped_font_table = {{
    {":/qvx_fonts/RobotoCondensed-Regular.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/RobotoCondensed-Light.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/FontAwesome.otf", true, nullptr, nullptr},
    {":/qvx_fonts/FontAwesome7Brands-Regular.otf", true, nullptr, nullptr},
    {":/qvx_fonts/FontAwesome7Free-Regular.otf", true, nullptr, nullptr},
    // The solid face shares its typographic family with the regular one: give it its own.
    {":/qvx_fonts/FontAwesome7Free-Solid.otf", true, "Font Awesome 7 Free Solid", nullptr},
    {":/qvx_fonts/NotoSansSymbols2-Regular.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/JuliaMono-Regular.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/ABeeZee-Regular.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/UbuntuSansMonoDerivativeQvx-Regular.ttf", false, nullptr,
     "Ubuntu Sans Mono derivative qvx"},
    {":/qvx_fonts/JetBrainsMono-Regular.ttf", true, nullptr, nullptr},
    {":/qvx_fonts/FiraCode-Regular.ttf", true, nullptr, nullptr},
}};

QHash<int, Registered_font>& registration_cache()
{
    static QHash<int, Registered_font> cache;
    return cache;
}

// Resets the id after the removal, so that a failed result carries -1 as Registered_font promises.
void withdraw(Registered_font& result)
{
    QFontDatabase::removeApplicationFont(result.font_id);
    result.font_id = -1;
}

Registered_font register_unmarked_font(const QByteArray& font, const QString& declared_family)
{
    Registered_font result;
    result.font_id = QFontDatabase::addApplicationFontFromData(font);
    if (result.font_id < 0) {
        result.font_id = -1;
        result.error = QStringLiteral("The font database refused the shipped font %1.").arg(declared_family);
        return result;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(result.font_id);
    // Further families beside the declared one are accepted here, while register_marked_font
    // rejects a font for a single unmarked family.
    if (families.contains(declared_family)) {
        result.family = declared_family;
        return result;
    }
    withdraw(result);
    result.error =
        QStringLiteral("The shipped font declares the family %1, but the font database reported %2.")
            .arg(declared_family, families.join(QStringLiteral(", ")));
    return result;
}

}

Registered_font register_shipped_font(Shipped_font font)
{
    const int value = int(font);
    auto& cache = registration_cache();
    if (const auto cached = cache.constFind(value); cached != cache.cend())
        return *cached;

    Registered_font result;
    // Guards the table against an enum value made by a cast, such as 12 or -1.
    if (value < 0 || value >= int(shipped_font_table.size())) {
        result.error = QStringLiteral("Shipped font %1 is not in the font table.").arg(value);
        return result;
    }
    const Shipped_font_row& row = shipped_font_table[std::size_t(value)];
    // Has to come before the open, which may not find the path until the resource is initialised.
    initialize_resources();
    QFile file(QString::fromLatin1(row.resource_path));
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("The shipped font %1 is not in the resource.").arg(file.fileName());
        return result;
    }
    QMap<unsigned short, QString> overrides;
    if (row.typographic_family_override)
        overrides.insert(typographic_family_id, QString::fromLatin1(row.typographic_family_override));
    const QByteArray bytes = file.readAll();

    result = row.marked ? register_marked_font(bytes, overrides)
                        : register_unmarked_font(bytes, QString::fromLatin1(row.declared_family));
    if (result.error.isEmpty())
        cache.insert(value, result);
    return result;
}

Registered_font register_marked_font(const QByteArray& font, const QMap<unsigned short, QString>& overrides)
{
    Registered_font result;
    const Marked_font marked = mark_font_family(font, overrides);
    if (!marked.error.isEmpty()) {
        result.error = marked.error;
        return result;
    }
    result.font_id = QFontDatabase::addApplicationFontFromData(marked.data);
    if (result.font_id < 0) {
        result.font_id = -1;
        result.error = QStringLiteral("The font database refused the marked font %1.").arg(marked.family);
        return result;
    }
    const QStringList families = QFontDatabase::applicationFontFamilies(result.font_id);
    QStringList unmarked;
    // "Font Awesome 7 Free Solid (qvx)" passes; the same name without the suffix is collected for
    // the error text.
    for (const QString& family : families) {
        if (!family.endsWith(QStringLiteral(" (qvx)")))
            unmarked.append(family);
    }
    if (!unmarked.isEmpty()) {
        withdraw(result);
        result.error =
            QStringLiteral("The font database resolved %1 without the mark. Registering that would "
                           "reintroduce the family collision.")
                .arg(unmarked.join(QStringLiteral(", ")));
        return result;
    }
    // Reached when each reported family has the mark, and also when the database reported none.
    // The exact name must be in the list, because it is the one returned in result.family.
    if (!families.contains(marked.family)) {
        withdraw(result);
        result.error =
            QStringLiteral("The marked font declares the family %1, which the font database did not "
                           "report. It reported %2.")
                .arg(marked.family, families.join(QStringLiteral(", ")));
        return result;
    }
    result.family = marked.family;
    return result;
}

void initialize_resources()
{
    // A local static is initialised once, even when first calls run concurrently, so later calls
    // do not run the resource initialiser again.
    static const bool initialized = (initialize_qvx_fonts_resource(), true);
    Q_UNUSED(initialized);
}

}
