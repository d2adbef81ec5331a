#include "app/file_manager.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <utility>

namespace sorvane {

namespace {

// An opener still running when its context ends is stopped without a word to the context, which is going;
// the file manager it started is its own process and lives on.
class Opener_run : public QProcess {
public:
    using QProcess::QProcess;
    ~Opener_run() override
    {
        if (state() == QProcess::NotRunning)
            return;
        blockSignals(true);
        kill();
        waitForFinished();
    }
};

}

bool open_folder_in_file_manager(const QString& directory, QObject* context, std::function<void()> failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return false;
    auto* run = new Opener_run(context);
    // Its complaints go where the viewer's go; its output and input are none of the viewer's.
    run->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run->setStandardOutputFile(QProcess::nullDevice());
    run->setStandardInputFile(QProcess::nullDevice());
    // Some failures to start (a fork that fails) are told inside start(), before the caller has its answer,
    // which would then hide them: the report waits a turn.
    QObject::connect(run, &QProcess::errorOccurred, run, [run, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        QMetaObject::invokeMethod(
            run,
            [run, failed] {
                run->deleteLater();
                failed();
            },
            Qt::QueuedConnection);
    });
    QObject::connect(run, &QProcess::finished, run,
                     [run, failed = std::move(failed)](int code, QProcess::ExitStatus status) {
                         run->deleteLater();
                         if (status != QProcess::NormalExit || code != 0)
                             failed();
                     });
    run->start(opener, {directory});
    return true;
}

}
