#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Demo_run {
    int exit_code = -1;
    QJsonObject report;
    QImage screenshot;
};

Demo_run run_demo(const char* scale)
{
    QTemporaryDir directory;
    const QString png = directory.filePath(QStringLiteral("demo.png"));
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    demo.setProcessEnvironment(environment);
    demo.start(QStringLiteral(REMOTE_SURFACE_DEMO),
               {QStringLiteral("--scenario"), QStringLiteral("local"), QStringLiteral("--report"),
                QStringLiteral("--screenshot"), png});
    Demo_run run;
    if (!demo.waitForFinished(120000))
        return run;
    run.exit_code = demo.exitCode();
    const QList<QByteArray> lines = demo.readAllStandardOutput().trimmed().split('\n');
    run.report = QJsonDocument::fromJson(lines.last()).object();
    run.screenshot.load(png);
    return run;
}

}

TEST(remote_surface_demo, click_and_typing_reach_the_hosted_widgets_at_both_scales)
{
    const struct {
        const char* scale;
        int frame_width, frame_height;
    } cases[] = {{"1", 320, 160}, {"2", 640, 320}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "QT_SCALE_FACTOR " << c.scale);
        const Demo_run run = run_demo(c.scale);
        ASSERT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.report.value("frame").toArray(), (QJsonArray{c.frame_width, c.frame_height}));
        EXPECT_EQ(run.report.value("button").toString(), QStringLiteral("Pressed 1"));
        EXPECT_EQ(run.report.value("line_edit").toString(), QStringLiteral("sorvane"));
        EXPECT_EQ(run.report.value("im_cursor_offset").toArray(), (QJsonArray{10, 20}));
        EXPECT_GT(run.report.value("button_pixels_changed").toInt(), 0);
        EXPECT_FALSE(run.screenshot.isNull());
    }
}
