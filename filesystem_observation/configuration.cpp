/*
 * Loads the two observation intervals from the settings and checks both them and the service's
 * resource limits. Each stored interval is parsed and range-checked as it is read, while validate
 * applies the same range to a Configuration filled in some other way. Rejected values raise
 * std::invalid_argument.
 */
#include "filesystem_observation/configuration.h"

#include <QSettings>
#include <QString>

#include <stdexcept>

namespace qvx::filesystem_observation {

namespace {

// 24 hours times 3600 seconds times 1000.
constexpr long long longest_interval_ms = 86400000;
constexpr char interval_range_text[] = "Observation interval must be between 1 ms and 24 hours";

// The test subtracts 1 first: 1 becomes 0 and 86400000 becomes 86399999, both inside; 86400001
// becomes 86400000 and fails.
bool interval_in_range(long long milliseconds)
{
    // One unsigned test: 0 and negative values wrap far above the bound.
    return static_cast<unsigned long long>(milliseconds) - 1ULL <
           static_cast<unsigned long long>(longest_interval_ms);
}

std::chrono::milliseconds read_interval(const QSettings& settings, const QString& key,
                                        std::chrono::milliseconds fallback)
{
    // A missing key yields the fallback, which then goes through the same parsing and range test.
    const QVariant value = settings.value(key, QVariant::fromValue<qlonglong>(fallback.count()));
    bool ok = false;
    const long long milliseconds = value.toLongLong(&ok);
    if (!ok)
        throw std::invalid_argument("Invalid observation setting: " + key.toStdString());
    if (!interval_in_range(milliseconds))
        throw std::invalid_argument(interval_range_text);
    return std::chrono::milliseconds(milliseconds);
}

}

Configuration Configuration::from_settings(const QSettings& settings)
{
    Configuration configuration;
    configuration.general_interval = read_interval(
        settings, QStringLiteral("observation/general_interval_ms"), std::chrono::milliseconds(4000));
    configuration.document_interval = read_interval(
        settings, QStringLiteral("observation/document_interval_ms"), std::chrono::milliseconds(2000));
    return configuration;
}

void Configuration::validate() const
{
    if (!interval_in_range(general_interval.count()) || !interval_in_range(document_interval.count()))
        throw std::invalid_argument(interval_range_text);
}

namespace detail {

void validate_limits(const limits_t& limits)
{
    const bool batches =
        limits.batch_event_limit != 0 && limits.batch_text_limit != 0 && limits.batch_scope_limit != 0;
    // Unbounded lifts only these two limits. The native, scan and plan limits are not examined
    // here.
    const bool interests =
        limits.unbounded || (limits.subscription_limit != 0 && limits.interest_text_limit != 0);
    if (!batches || !interests)
        throw std::invalid_argument("Observation memory limits must be positive");
}

}

}
