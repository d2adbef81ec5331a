/*
 * Offers font family names to QML as read-only properties, with no state of its own, so several
 * instances give the same answers.
 */
#pragma once

#include <QObject>
#include <QString>

// The framework's font families for QML ("QVX_FontFamilies").
class QVX_Font_families : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString zerva READ zerva CONSTANT)
    Q_PROPERTY(QString zerva_medium READ zerva_medium CONSTANT)
    Q_PROPERTY(QString mono READ mono CONSTANT)
    Q_PROPERTY(QString fa7_regular READ fa7_regular CONSTANT)
    Q_PROPERTY(QString fa7_solid READ fa7_solid CONSTANT)
    Q_PROPERTY(QString fa7_brands READ fa7_brands CONSTANT)
    Q_PROPERTY(QString symbols READ symbols CONSTANT)
    Q_PROPERTY(QString jetbrains_mono READ jetbrains_mono CONSTANT)

public:
    using QObject::QObject;

    // CONSTANT properties have no change signal and bindings do not re-read them, so a getter must
    // return the same value for the object's whole life.
    QString zerva() const;
    QString zerva_medium() const;
    QString mono() const;
    QString fa7_regular() const;
    QString fa7_solid() const;
    QString fa7_brands() const;
    QString symbols() const;
    QString jetbrains_mono() const;
};
