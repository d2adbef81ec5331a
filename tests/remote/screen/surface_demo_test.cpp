#include <QFile>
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
    // The command line of the worker host the remote scenario's runtime started, empty when none.
    QJsonArray host_command_line;
    std::string standard_error;
};

Demo_run run_demo(const char* scale, QStringList arguments = {QStringLiteral("--scenario"), QStringLiteral("local")})
{
    QTemporaryDir directory;
    const QString png = directory.filePath(QStringLiteral("demo.png"));
    QProcess demo;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
    environment.insert(QStringLiteral("QVX_TEST_PEER_DIR"), directory.path());
    demo.setProcessEnvironment(environment);
    arguments << QStringLiteral("--report") << QStringLiteral("--screenshot") << png;
    demo.start(QStringLiteral(REMOTE_SURFACE_DEMO), arguments);
    Demo_run run;
    if (!demo.waitForFinished(120000))
        return run;
    // A crashed demo has no exit code of its own.
    run.exit_code = demo.exitStatus() == QProcess::NormalExit ? demo.exitCode() : -1;
    const QList<QByteArray> lines = demo.readAllStandardOutput().trimmed().split('\n');
    run.report = QJsonDocument::fromJson(lines.last()).object();
    run.standard_error = demo.readAllStandardError().toStdString();
    run.screenshot.load(png);
    QFile host_command_line(directory.filePath(QStringLiteral("argv-3.json")));
    if (host_command_line.open(QIODevice::ReadOnly))
        run.host_command_line = QJsonDocument::fromJson(host_command_line.readAll()).array();
    return run;
}

QRect item_rect(const QJsonObject& report)
{
    const QJsonArray rect = report.value("item_rect").toArray();
    return QRect(rect[0].toInt(), rect[1].toInt(), rect[2].toInt(), rect[3].toInt());
}

const QStringList remote = {QStringLiteral("--scenario"), QStringLiteral("remote")};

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
        ASSERT_EQ(run.exit_code, 0) << run.standard_error;
        EXPECT_EQ(run.report.value("frame").toArray(), (QJsonArray{c.frame_width, c.frame_height}));
        EXPECT_EQ(run.report.value("button").toString(), QStringLiteral("Pressed 1"));
        EXPECT_EQ(run.report.value("line_edit").toString(), QStringLiteral("sorvane"));
        EXPECT_EQ(run.report.value("im_cursor_offset").toArray(), (QJsonArray{10, 20}));
        EXPECT_GT(run.report.value("button_pixels_changed").toInt(), 0);
        EXPECT_FALSE(run.screenshot.isNull());
    }
}

// The worker host stand-in draws a red band along the top, a green band down the left and a white square in
// the bottom-right corner, and paints a black marker where the click it received landed.
TEST(remote_surface_demo, a_remote_pattern_and_a_click_land_on_whole_pixels_at_both_scales)
{
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "QT_SCALE_FACTOR " << scale);
        const Demo_run run = run_demo(scale == 1 ? "1" : "2", remote + QStringList{"--click", "100,60"});
        ASSERT_EQ(run.exit_code, 0) << run.standard_error;
        const QRect rect = item_rect(run.report);
        EXPECT_EQ(rect.size(), QSize(256, 256) * scale);
        EXPECT_EQ(run.report.value("frame").toArray(), (QJsonArray{256 * scale, 256 * scale}));
        EXPECT_EQ(run.report.value("received").toArray(), (QJsonArray{100 * scale, 60 * scale}));
        ASSERT_FALSE(run.screenshot.isNull());
        const auto at = [&](int x, int y) { return run.screenshot.pixelColor(rect.topLeft() + QPoint(x, y)).rgb(); };
        const int w = rect.width();
        const int h = rect.height();
        EXPECT_EQ(at(w / 2, h / 16), qRgb(255, 0, 0)) << "top band";
        EXPECT_EQ(at(w / 16, h / 2), qRgb(0, 255, 0)) << "left band";
        EXPECT_EQ(at(w - w / 16, h - h / 16), qRgb(255, 255, 255)) << "bottom-right square";
        EXPECT_EQ(at(w / 2, h / 2), qRgb(0, 0, 255));
        EXPECT_EQ(at(100 * scale, 60 * scale), qRgb(0, 0, 0)) << "the marker under the click";
        EXPECT_EQ(at(100 * scale + 3, 60 * scale), qRgb(0, 0, 255)) << "5 frame pixels wide";
        EXPECT_FALSE(run.report.value("is_dead").toBool());
        EXPECT_TRUE(run.report.value("peer_alive").toBool());
        // The first worker host of the remote runtime, with the logging options the runtime adds.
        QStringList host;
        for (const QJsonValue& argument : run.host_command_line)
            host << argument.toString();
        EXPECT_EQ(host.join(u' ').section(u' ', 0, 2).toStdString(), "--mode surface --qvx-log-prefix")
            << "the runtime started no surface host";
    }
}

// While the item repaints at 60 Hz, the worker host cuts its file to nothing and to half, grows it back,
// rewrites it or fills its slot headers with noise, and floods frame notices after every step: the
// application lives through it and ends on the host's last whole frame.
TEST(remote_surface_demo, a_host_tormenting_its_file_cannot_bring_the_application_down)
{
    const Demo_run run = run_demo("1", remote + QStringList{"--hostile", "8"});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_GT(run.report.value("hostile_rounds").toInteger(), 0);
    EXPECT_FALSE(run.report.value("is_dead").toBool());
    EXPECT_TRUE(run.report.value("peer_alive").toBool());
    ASSERT_FALSE(run.screenshot.isNull());
    const QRect rect = item_rect(run.report);
    const auto at = [&](int x, int y) {
        return run.screenshot.pixelColor(rect.topLeft() + QPoint(x, y)).rgb();
    };
    EXPECT_EQ(at(rect.width() / 2, rect.height() / 16), qRgb(255, 0, 0)) << "top band";
    EXPECT_EQ(at(rect.width() / 2, rect.height() / 2), qRgb(0, 0, 255));
}

TEST(remote_surface_demo, a_host_crashing_mid_frame_leaves_its_last_whole_frame_under_the_overlay)
{
    const Demo_run run = run_demo("1", remote + QStringList{"--crash"});
    ASSERT_EQ(run.exit_code, 0) << run.standard_error;
    EXPECT_TRUE(run.report.value("is_dead").toBool());
    EXPECT_TRUE(run.report.value("is_host_ended").toBool());
    EXPECT_TRUE(run.report.value("overlay_visible").toBool());
    EXPECT_FALSE(run.report.value("qrui_exists").toBool());
    EXPECT_FALSE(run.report.value("peer_alive").toBool());
    ASSERT_FALSE(run.screenshot.isNull());
    // The half-written frame is black from the top: the top band's corner, beside the overlay's plate, still
    // shows red through the veil.
    const QRect rect = item_rect(run.report);
    const QColor corner = run.screenshot.pixelColor(rect.topLeft() + QPoint(rect.width() - 4, 4));
    EXPECT_GT(corner.red(), 2 * corner.green());
    EXPECT_GT(corner.red(), 2 * corner.blue());
    EXPECT_GT(corner.red(), 100);
}
