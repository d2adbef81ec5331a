#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

QJsonObject run_probe(const QStringList& arguments, int* exit_code = nullptr)
{
    QProcess probe;
    probe.start(QStringLiteral(REMOTE_PROBE), arguments);
    if (!probe.waitForFinished(120000))
        return {};
    if (exit_code)
        *exit_code = probe.exitCode();
    return QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
}

}

TEST(remote_presentation_probe, viewport_answers_interior_request_and_display)
{
    const QJsonObject answer = run_probe({"viewport", "100.5", "50.25", "10.3", "20.7", "2", "220", "120"});
    const QJsonObject interior = answer.value("interior").toObject();
    EXPECT_EQ(interior.value("device_left").toInteger(), 21);
    EXPECT_EQ(interior.value("device_bottom").toInteger(), 141);
    EXPECT_EQ(interior.value("device_height").toInteger(), 99);
    const QJsonObject requested = answer.value("requested").toObject();
    EXPECT_EQ(requested.value("logical_width").toInt(), 100);
    EXPECT_EQ(requested.value("pixel_height").toInt(), 98);
    EXPECT_TRUE(requested.value("height_fits").toBool());
    const QJsonObject displayed = answer.value("displayed").toObject();
    // A framebuffer frame stores its top row first: its top 99 rows are its first ones.
    EXPECT_EQ(displayed.value("texture_source_rect").toArray(), (QJsonArray{0, 0, 200, 99}));
    EXPECT_EQ(displayed.value("displayed_width").toInt(), 200);

    const QJsonObject odd = run_probe({"viewport", "10", "10", "nan", "0", "inf"});
    EXPECT_EQ(odd.value("interior").toObject().value("device_width").toInteger(), 0);
    EXPECT_FALSE(odd.value("requested").toObject().value("width_fits").toBool());
    EXPECT_TRUE(odd.value("displayed").toObject().value("empty").toBool());

    int exit_code = 0;
    EXPECT_TRUE(run_probe({"viewport", "10", "10", "x", "0", "1"}, &exit_code).contains("error"));
    EXPECT_EQ(exit_code, 1);
}

TEST(remote_presentation_probe, reads_against_a_writing_thread_and_peer_are_never_torn)
{
    for (const bool peer : {false, true}) {
        SCOPED_TRACE(peer ? "peer" : "thread");
        QStringList arguments{"torn-read", "--seconds", "1"};
        if (peer)
            arguments << "--peer";
        const QJsonObject answer = run_probe(arguments);
        EXPECT_GT(answer.value("published").toInteger(), 0);
        EXPECT_GT(answer.value("reads").toInteger(), 0);
        EXPECT_EQ(answer.value("torn").toInteger(), 0) << QJsonDocument(answer).toJson().constData();
    }
}
