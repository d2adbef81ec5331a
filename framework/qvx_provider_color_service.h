#pragma once

#include "framework/color_arithmetic.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

// Colours for named things from one toned palette of 256. A provider (a name under a registered provider
// category) keeps its colour across runs through the settings object and stays visibly apart from the
// other providers; any other name gets a colour from the hash of its category and name. GUI thread only.
class QVX_provider_color_service : public QObject {
    Q_OBJECT

public:
    explicit QVX_provider_color_service(QObject* parent = nullptr);
    ~QVX_provider_color_service() override;

    Q_INVOKABLE void register_provider_category(const QString& category);
    // settings_manager, when it is a QVX_property_provider, persists the provider's palette index.
    Q_INVOKABLE QColor get_provider_color(const QString& name, const QString& category,
                                          QObject* settings_manager);

    const QList<qvx::Color_rgb>& palette() const;
    int palette_size() const;
    // djb2 over the UTF-16 code units.
    static std::uint32_t stable_hash(const QString& text);
    static float color_distance_squared(const qvx::Color_rgb& a, const qvx::Color_rgb& b);
    int normalize_index(int index) const;
    qvx::Color_rgb tone_down(const qvx::Color_rgb& colour) const;
    qvx::Color_rgb toned_color_for_index(int index);
    bool is_provider_category(const QString& category) const;
    float min_distance_to_used(int index, const QHash<int, QString>& used);
    int choose_spread_index(const QString& key, const QHash<int, QString>& used);

private:
    int provider_index(const QString& key, QObject* settings_manager);

    struct Impl;
    std::unique_ptr<Impl> d;
};
