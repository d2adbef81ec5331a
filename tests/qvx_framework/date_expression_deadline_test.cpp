/*
 * Feeds extreme offsets to the date expression functions in validators.js and checks both the
 * answers and that they come in time. The fixture wraps the script in a small QML object, and the
 * tests reach it through call(), where a watchdog thread can interrupt the engine. An empty
 * optional from call() means the deadline passed, while a null variant inside it means the script
 * answered that the text is no date.
 */
#include "qvx_framework/qvx_framework_qml_runtime.h"

#include <QDate>
#include <QStringList>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QVariant>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// A date row checks its text on every keystroke, on the GUI thread, so any text must be answered at once.
// A call still running at the deadline is interrupted: a slow or endless parse fails instead of hanging.
constexpr std::chrono::seconds k_deadline{5};

class Date_expression_deadline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qvx_init_framework_qml_module(engine_));
        // JavaScript counts months from zero and QDate from one, hence the minus one. Date.UTC
        // over the local year, month and day gives a multiple of 86400000, so the division yields
        // a whole day number in any time zone.
        QQmlComponent component(&engine_);
        // parsed() answers null or the local date as days since 1 January 1970, the hour and the minute.
        component.setData(R"(import QtQml
import "qrc:/qvx_framework/qml/QVX_Framework/controls/validators.js" as Validators
QtObject {
    function parsed(text, reference) {
        const from = reference ? new Date(reference[0], reference[1] - 1, reference[2], 10, 30) : undefined
        const date = Validators._parseDateExpr(text, from)
        if (date === null)
            return null
        return [Date.UTC(date.getFullYear(), date.getMonth(), date.getDate()) / 86400000,
                date.getHours(), date.getMinutes()]
    }
    function valid(text, lower_bound) {
        return Validators.isValidDateExpr(text, lower_bound, "now")
    }
}
)",
                          QUrl(QStringLiteral("qrc:/date_expression_deadline_test.qml")));
        script_.reset(component.create());
        ASSERT_TRUE(script_) << component.errorString().toStdString();
    }

    // The function's answer, or nothing when it was still running at the deadline.
    std::optional<QVariant> call(const char* function, const QVariant& text, const QVariant& second)
    {
        std::mutex mutex;
        std::condition_variable finished;
        bool done = false;
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            // If the call ends before this thread starts to wait, done is already true and the
            // wait returns at once. It returns false only when the time is up and done is still
            // false.
            if (!finished.wait_for(lock, k_deadline, [&] { return done; }))
                engine_.setInterrupted(true);
        });
        QVariant result;
        const bool invoked =
            QMetaObject::invokeMethod(script_.get(), function, Q_RETURN_ARG(QVariant, result),
                                      Q_ARG(QVariant, text), Q_ARG(QVariant, second));
        // This check must not leave the function: the watchdog has to be joined first, since
        // destroying a joinable thread ends the program.
        EXPECT_TRUE(invoked) << function;
        {
            std::lock_guard lock(mutex);
            done = true;
        }
        finished.notify_one();
        watchdog.join();
        // Read after the join, when the watchdog can no longer set the flag. The flag stays set
        // until cleared and would abort the next call on this engine too.
        if (engine_.isInterrupted()) {
            engine_.setInterrupted(false);
            return std::nullopt;
        }
        return result;
    }

    QQmlEngine engine_;
    std::unique_ptr<QObject> script_;
};

TEST_F(Date_expression_deadline, a_business_day_count_past_the_date_range_is_no_date)
{
    // A JavaScript date reaches 100000000 days either side of 1970. 99999999 business days span
    // about 140 million calendar days, so even the smaller counts end outside.
    for (const char* text : {"now+99999999d[b]", "now-99999999d[b]", "now+1000000000000000000000d[b]"}) {
        const std::optional<QVariant> parsed = call("parsed", QString::fromLatin1(text), {});
        ASSERT_TRUE(parsed) << text << " was not answered within the deadline";
        EXPECT_TRUE(parsed->isNull()) << text;
        const std::optional<QVariant> valid =
            call("valid", QString::fromLatin1(text), QStringLiteral("now-30d"));
        ASSERT_TRUE(valid) << text << " was not checked within the deadline";
        EXPECT_EQ(*valid, QVariant(false)) << text;
    }
}

// A message handler is a plain function with no context argument, so it needs a variable outside
// the fixture.
QStringList engine_warnings;

void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtWarningMsg)
        engine_warnings.append(message);
}

// A date row checks its text at each keystroke: a move past the years a date can hold is no date, and says
// nothing on the way.
TEST_F(Date_expression_deadline, a_month_or_year_move_past_the_date_range_is_no_date_and_no_warning)
{
    struct Row {
        const char* text;
        std::optional<QDate> date;
    };
    const QDate from(2024, 5, 6);
    // The last JavaScript date lies in the year 275760. 3272000 months are 272666 years and 8
    // months, which takes May 2024 to January 274691, still inside; 3300000 months are 275000
    // years and end in 277024, outside.
    const Row rows[] = {
        {"now+10000000000mo", std::nullopt},  {"now-99999999999mo", std::nullopt},
        {"now+10000000000y", std::nullopt},   {"now-1000000000000000000000y", std::nullopt},
        {"now+3300000mo", std::nullopt},      {"now+3272000mo", QDate(274691, 1, 6)},
        {"now+270000y", QDate(272024, 5, 6)},
    };
    const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
    for (const Row& row : rows) {
        engine_warnings.clear();
        const std::optional<QVariant> parsed = call("parsed", QString::fromLatin1(row.text),
                                                    QVariantList{from.year(), from.month(), from.day()});
        ASSERT_TRUE(parsed) << row.text;
        if (row.date) {
            ASSERT_EQ(parsed->toList().size(), 3) << row.text;
            EXPECT_EQ(parsed->toList().at(0).toDouble(), double(QDate(1970, 1, 1).daysTo(*row.date)))
                << row.text;
        } else {
            EXPECT_TRUE(parsed->isNull()) << row.text;
            // An empty optional differs from false as well, so a call cut off at the deadline
            // fails here.
            EXPECT_EQ(call("valid", QString::fromLatin1(row.text), QStringLiteral("now-30d")),
                      QVariant(false))
                << row.text;
        }
        EXPECT_TRUE(engine_warnings.isEmpty()) << row.text << ": " << qPrintable(engine_warnings.join(u'\n'));
    }
    qInstallMessageHandler(previous);
}

TEST_F(Date_expression_deadline, a_huge_business_day_count_inside_the_range_is_counted_at_once)
{
    struct Row {
        const char* text;
        QDate from;
        // Signed distance from the start to the expected date. From a Friday, the three odd days
        // reach Wednesday, 5 calendar days on. Backwards from a Saturday, the first step to Friday
        // takes 1 day, 9999999 weeks take 69999993 and the last four steps 4, together 69999998.
        qint64 calendar_days;
    };
    // Ten million weeks hold fifty million business days; odd ones and a weekend start add a few days.
    const Row rows[] = {
        {"now+50000000d[b]", QDate(2024, 5, 6), 70000000},
        {"now+50000003d[b]", QDate(2024, 5, 10), 70000005},
        {"now-50000000d[b]", QDate(2024, 5, 11), -69999998},
    };
    for (const Row& row : rows) {
        const std::optional<QVariant> parsed =
            call("parsed", QString::fromLatin1(row.text),
                 QVariantList{row.from.year(), row.from.month(), row.from.day()});
        ASSERT_TRUE(parsed) << row.text << " was not answered within the deadline";
        std::vector<double> day_and_time;
        for (const QVariant& value : parsed->toList())
            day_and_time.push_back(value.toDouble());
        // The 10 and 30 are the time parsed() gives its reference, so counting days must keep the
        // time of day. A null answer becomes an empty list and fails the comparison.
        const std::vector<double> expected{
            double(QDate(1970, 1, 1).daysTo(row.from.addDays(row.calendar_days))), 10, 30};
        EXPECT_EQ(day_and_time, expected) << row.text;
    }
}

}
