/*
 * Registers the bundled fonts once per process and collects their family names. Each face is
 * handled on its own, so a failure adds a message and the remaining faces are still registered. An
 * empty error in the result means that all of them succeeded.
 */
#include "qvx_fonts/framework_font_families.h"

#include "qvx_fonts/shipped_fonts.h"

#include <QGuiApplication>
#include <QStringList>

namespace {

using qvx_fonts::Shipped_font;

// On failure family is left as it was, which is empty for a fresh result.
void register_face(Shipped_font font, QString& family, QStringList& errors)
{
    const qvx_fonts::Registered_font registered = qvx_fonts::register_shipped_font(font);
    if (registered.error.isEmpty())
        family = registered.family;
    else
        errors.append(registered.error);
}

QVX_Framework_font_families register_framework_fonts()
{
    QVX_Framework_font_families families;
    // The cast also gives null when no application exists or when it is only a QCoreApplication.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        families.error =
            QStringLiteral("framework fonts require a QGuiApplication before the font database is used");
        return families;
    }
    QStringList errors;
    register_face(Shipped_font::roboto_condensed_regular, families.zerva, errors);
    register_face(Shipped_font::roboto_condensed_light, families.zerva_medium, errors);
    register_face(Shipped_font::ubuntu_sans_mono_derivative, families.mono, errors);
    register_face(Shipped_font::font_awesome_7_free_regular, families.fa7_regular, errors);
    register_face(Shipped_font::font_awesome_7_free_solid, families.fa7_solid, errors);
    register_face(Shipped_font::font_awesome_7_brands, families.fa7_brands, errors);
    register_face(Shipped_font::noto_sans_symbols_2, families.symbols, errors);
    register_face(Shipped_font::jetbrains_mono, families.jetbrains_mono, errors);
    register_face(Shipped_font::fira_code, families.fira_code, errors);
    families.error = errors.join(QStringLiteral("; "));
    return families;
}

}

const QVX_Framework_font_families& qvx_framework_font_families()
{
    // Initialised by the first caller while concurrent ones wait. A failed outcome is kept too, so
    // calling before the QGuiApplication exists is not retried later.
    static const QVX_Framework_font_families families = register_framework_fonts();
    return families;
}
