/*
 * Checks the range and parsing rules for the observation intervals and the rule for zero limits.
 * Interval cases are stored through one QSettings object, read through another and passed to
 * from_settings, and the result or the exact exception text is compared. Limit cases start from
 * one accepted set and zero a single field, so a failure points at that field.
 */
#include "filesystem_observation/configuration.h"

#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using qvx::filesystem_observation::Configuration;
using qvx::filesystem_observation::limits_t;
using namespace std::chrono_literals;

namespace {

const char interval_text[] = "Observation interval must be between 1 ms and 24 hours";

struct Settings_case {
    const char* name;
    // An invalid QVariant here or in document means the key is not written at all, which is how
    // the default values are reached.
    QVariant general;
    QVariant document;
    // Used only by rows without an error; the others leave it empty.
    std::optional<std::chrono::milliseconds> expected_general;
    std::chrono::milliseconds expected_document;
    const char* error;
};

}

TEST(Configuration, reads_intervals_from_the_profile_settings)
{
    // A day is 24 * 60 * 60 * 1000 = 86400000 ms, so that value passes and 86400001 fails. Numbers
    // out of range, even LLONG_MIN, get the range text, while text that is not a whole number gets
    // the text naming its key.
    const Settings_case cases[] = {
        {"defaults", {}, {}, 4000ms, 2000ms, nullptr},
        {"bounds accepted", 1, 86400000, 1ms, 86400000ms, nullptr},
        {"text numbers accepted", "250", "750", 250ms, 750ms, nullptr},
        {"zero", 0, {}, std::nullopt, 0ms, interval_text},
        {"above a day", {}, 86400001, std::nullopt, 0ms, interval_text},
        {"negative is a range error", -5, {}, std::nullopt, 0ms, interval_text},
        {"huge negative", QVariant::fromValue<qlonglong>(LLONG_MIN), {}, std::nullopt, 0ms, interval_text},
        {"non-numeric document",
         {},
         "soon",
         std::nullopt,
         0ms,
         "Invalid observation setting: observation/document_interval_ms"},
        {"general is read first", "later", "soon", std::nullopt, 0ms,
         "Invalid observation setting: observation/general_interval_ms"},
        {"fraction",
         "2.5",
         {},
         std::nullopt,
         0ms,
         "Invalid observation setting: observation/general_interval_ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temp;
        QSettings settings(temp.filePath("settings.ini"), QSettings::IniFormat);
        if (c.general.isValid())
            settings.setValue("observation/general_interval_ms", c.general);
        if (c.document.isValid())
            settings.setValue("observation/document_interval_ms", c.document);
        settings.sync();
        // Read back through a fresh object, as start-up does, so values arrive as stored text.
        QSettings reread(temp.filePath("settings.ini"), QSettings::IniFormat);
        if (c.error) {
            // The message has to match as well as the type, so the exception is caught by hand and
            // a normal return is reported as a failure.
            try {
                Configuration::from_settings(reread);
                ADD_FAILURE() << "no exception";
            } catch (const std::invalid_argument& error) {
                EXPECT_STREQ(error.what(), c.error);
            }
            // Error rows must stop here, because expected_general is empty for them and is
            // dereferenced below.
            continue;
        }
        const Configuration configuration = Configuration::from_settings(reread);
        EXPECT_EQ(configuration.general_interval, *c.expected_general);
        EXPECT_EQ(configuration.document_interval, c.expected_document);
        EXPECT_NO_THROW(configuration.validate());
    }
}

TEST(Configuration, validate_refuses_intervals_outside_one_millisecond_to_a_day)
{
    for (const auto interval : {0ms, -1ms, 86400001ms}) {
        Configuration configuration;
        configuration.document_interval = interval;
        EXPECT_THROW(configuration.validate(), std::invalid_argument);
        // With the document interval valid again, the general interval is the only bad value, so
        // each field is shown to be checked by itself.
        configuration.document_interval = 2000ms;
        configuration.general_interval = interval;
        try {
            configuration.validate();
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), interval_text);
        }
    }
}

TEST(Limits, zero_limits_are_refused_unless_the_unbounded_switch_covers_them)
{
    // The values fill limits_t in declaration order, so reordering its fields changes what this
    // baseline means.
    const limits_t application{65536, 256, 65536, 32, 1048576, 4096, 67108864, 1, 8388608, false};
    struct Case {
        const char* name;
        unsigned long long limits_t::*field;
        bool unbounded;
        bool accepted;
    };
    // The switch excuses a zero only for the subscription and interest text limits. Zero batch
    // limits are refused even with it on, and the last two rows pass with it off.
    const Case cases[] = {
        {"subscription limit", &limits_t::subscription_limit, false, false},
        {"subscription limit unbounded", &limits_t::subscription_limit, true, true},
        {"interest text", &limits_t::interest_text_limit, false, false},
        {"interest text unbounded", &limits_t::interest_text_limit, true, true},
        {"batch events", &limits_t::batch_event_limit, true, false},
        {"batch text", &limits_t::batch_text_limit, true, false},
        {"batch scopes", &limits_t::batch_scope_limit, true, false},
        {"registrations are the registry's", &limits_t::native_registration_limit, false, true},
        {"scan workers are the registry's", &limits_t::scan_worker_limit, false, true},
    };
    // The baseline must pass first, or a refused row would say nothing about the field it zeroes.
    EXPECT_NO_THROW(qvx::filesystem_observation::detail::validate_limits(application));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        limits_t limits = application;
        // The member access in c.field binds before the pointer-to-member operator, so this clears
        // the field named by the row.
        limits.*c.field = 0;
        limits.unbounded = c.unbounded;
        if (c.accepted) {
            EXPECT_NO_THROW(qvx::filesystem_observation::detail::validate_limits(limits));
            continue;
        }
        try {
            qvx::filesystem_observation::detail::validate_limits(limits);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Observation memory limits must be positive");
        }
    }
}
