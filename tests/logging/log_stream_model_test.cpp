/*
 * Exercises the model that lists log streams, plus one special row that stands for all streams.
 * Ordinary rows are identified by their stream identifier and the special row by a flag in its
 * descriptor, so both may carry identifier 0 without clashing. Adding a descriptor either appends
 * a row or updates the matching one in place. Colours depend on the dark mode setting as well as
 * on the descriptor. A change log and a spy on count_changed record the signals that the tests
 * compare.
 */
#include "logging/log_stream_model.h"

#include "tests/logging/log_view_fixtures.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using sorvane::test::Model_change_log;
using Strings = std::vector<std::string>;
using Descriptor = QVX_log_stream_model::Stream_descriptor;

// Omitted colours are invalid QColor values, which the model treats as not set. The closing false
// marks an ordinary stream.
Descriptor stream(unsigned long long id, const QString& label, const QColor& color = {},
                  const QColor& dark_color = {}, const QString& file_path = {})
{
    return Descriptor{id, label, QStringLiteral("category"), color, dark_color, file_path, false};
}

// The closing true is what makes this the all-streams row, whatever its identifier is.
Descriptor all_streams(unsigned long long id, const QString& file_path)
{
    return Descriptor{id,  QStringLiteral("all"), QStringLiteral("all"), Qt::white, Qt::white, file_path,
                      true};
}

QStringList labels(const QVX_log_stream_model& model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.get(row).value("label").toString());
    return result;
}

class Log_stream_model_test : public ::testing::Test {
protected:
    QVX_log_stream_model model;
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    Model_change_log changes{&model};
    // Kept apart from the change log, because take() does not reset this count; a test that needs
    // a fresh count clears the spy itself.
    QSignalSpy count_changed{&model, &QVX_log_stream_model::count_changed};
};

TEST_F(Log_stream_model_test, adds_new_streams_and_updates_known_ones_in_place)
{
    model.add_stream(all_streams(0, "/logs/a"));
    model.add_stream(stream(0, "main"));
    model.add_stream(stream(7, "git"));
    EXPECT_EQ(changes.take(), (Strings{"insert 0..0", "insert 1..1", "insert 2..2"}));
    EXPECT_EQ(count_changed.count(), 3);
    EXPECT_EQ(model.property("count").toInt(), 3);

    // Identifier 7 is known, so row 2 is updated. The next call brings the new identifier 42 but
    // carries the all-streams flag, so it replaces row 0 and adds no row.
    model.add_stream(stream(7, "git (renamed)", Qt::red, {}, "/logs/git"));
    model.add_stream(all_streams(42, "/logs/b"));
    EXPECT_EQ(changes.take(),
              (Strings{"changed 2..2 [257,258,259,260,261,262]", "changed 0..0 [257,258,259,260,261,262]"}));
    EXPECT_EQ(count_changed.count(), 3) << "updates do not change the count";
    EXPECT_EQ(labels(model), (QStringList{"all", "main", "git (renamed)"}));
    EXPECT_EQ(model.file_path_for_id(7), "/logs/git");
    EXPECT_EQ(model.get(0).value("stream_id").toULongLong(), 42u);
    EXPECT_EQ(model.index_for_all_streams(), 0);
    EXPECT_EQ(model.index_for_id(0), 1) << "the all-streams row is never found by identifier";
    // 42 is now the identifier of the all-streams row, which this lookup skips.
    EXPECT_EQ(model.index_for_id(42), -1);
    EXPECT_TRUE(model.is_all_streams_index(0));
    EXPECT_FALSE(model.is_all_streams_index(1));
    EXPECT_FALSE(model.is_all_streams_index(3));
}

TEST_F(Log_stream_model_test, removing_streams_by_identifier)
{
    model.add_stream(all_streams(0, {}));
    model.add_stream(stream(0, "main"));
    model.add_stream(stream(5, "five"));
    model.add_stream(stream(6, "six"));
    changes.take();
    // The four additions above were counted too, so the spy is emptied before the removals.
    count_changed.clear();

    model.remove_stream(99);
    EXPECT_TRUE(changes.take().empty());

    model.remove_stream(5);
    EXPECT_EQ(changes.take(), (Strings{"remove 2..2"}));
    EXPECT_EQ(count_changed.count(), 1);
    EXPECT_EQ(model.index_for_id(6), 2) << "later rows move up";
    EXPECT_EQ(model.index_for_id(5), -1);
    EXPECT_TRUE(model.file_path_for_id(5).isNull());

    // Two rows carry identifier 0 at this point; the flag protects the all-streams row, and a
    // second call finds nothing left to remove.
    model.remove_stream(0);
    EXPECT_EQ(labels(model), (QStringList{"all", "six"}))
        << "removes the main row, never the all-streams row";
    model.remove_stream(0);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index_for_all_streams(), 0);
}

TEST_F(Log_stream_model_test, colours_for_light_and_dark_mode)
{
    const QColor white(QStringLiteral("#ffffff"));
    struct Case {
        const char* name;
        QColor color;
        QColor dark_color;
        QColor light_effective;
        QColor dark_effective;
    };
    // Dark mode falls back to the light colour and then to white. Light mode goes straight to
    // white, so a colour given for dark mode alone is not used there.
    const Case cases[] = {
        {"both colours", Qt::red, Qt::blue, Qt::red, Qt::blue},
        {"no dark colour", Qt::red, QColor(), Qt::red, Qt::red},
        {"only a dark colour", QColor(), Qt::blue, white, Qt::blue},
        {"no colour", QColor(), QColor(), white, white},
    };
    for (const Case& c : cases) {
        const Descriptor descriptor = stream(1, "s", c.color, c.dark_color);
        model.set_dark_mode(false);
        EXPECT_EQ(model.color_for_entry(descriptor), c.light_effective) << c.name;
        // The highlight has to stand out from the base colour, so it is darker in light mode and
        // lighter in dark mode.
        EXPECT_EQ(model.highlight_color_for_entry(descriptor), c.light_effective.darker(110)) << c.name;
        model.set_dark_mode(true);
        EXPECT_EQ(model.color_for_entry(descriptor), c.dark_effective) << c.name;
        EXPECT_EQ(model.highlight_color_for_entry(descriptor), c.dark_effective.lighter(110)) << c.name;
    }

    // Dark mode is still on from the last pass of the loop, so the row shows blue and not red.
    model.add_stream(stream(1, "s", Qt::red, Qt::blue));
    EXPECT_EQ(model.data(model.index(0, 0), QVX_log_stream_model::Color_role).value<QColor>(),
              QColor(Qt::blue));
    EXPECT_EQ(model.get(0).value("highlightColor").value<QColor>(), QColor(Qt::blue).lighter(110));
}

TEST_F(Log_stream_model_test, dark_mode_change_announces_colours_once)
{
    model.set_dark_mode(true);
    EXPECT_TRUE(changes.take().empty()) << "no rows";
    model.set_dark_mode(false);

    model.add_stream(stream(1, "a"));
    model.add_stream(stream(2, "b"));
    changes.take();
    model.set_dark_mode(true);
    model.set_dark_mode(true);
    // The second call sets the same mode and stays silent. The one signal spans both rows and
    // names just the two colour roles, 260 and 261.
    EXPECT_EQ(changes.take(), (Strings{"changed 0..1 [260,261]"}));
}

TEST_F(Log_stream_model_test, lookups_and_roles)
{
    model.add_stream(stream(9, "nine", Qt::green, {}, "/logs/nine"));

    // A marker value, so that a failed lookup writing to the output would be noticed.
    unsigned long long id = 1234;
    EXPECT_FALSE(model.try_get_id_for_index(-1, &id));
    EXPECT_FALSE(model.try_get_id_for_index(1, &id));
    // The row exists here, but with nowhere to store the identifier the lookup reports failure.
    EXPECT_FALSE(model.try_get_id_for_index(0, nullptr));
    EXPECT_EQ(id, 1234u) << "left untouched";
    EXPECT_TRUE(model.try_get_id_for_index(0, &id));
    EXPECT_EQ(id, 9u);

    const QHash<int, QByteArray> expected{{257, "stream_id"},      {258, "label"},
                                          {259, "category"},       {260, "color"},
                                          {261, "highlightColor"}, {262, "is_all_streams"}};
    EXPECT_EQ(model.roleNames(), expected);
    const QVariantMap row = model.get(0);
    EXPECT_EQ(row.size(), 6);
    EXPECT_EQ(row.value("category").toString(), "category");
    EXPECT_FALSE(row.value("is_all_streams").toBool());
    // A row past the end gives an empty map, not a map with six empty values.
    EXPECT_TRUE(model.get(1).isEmpty());
    EXPECT_FALSE(model.data(model.index(0, 0), Qt::DisplayRole).isValid());
}

}
