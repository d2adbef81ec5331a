#pragma once

#include <QIODevice>
#include <QPointer>
#include <QProcess>

namespace sorvane {

// Starts the QProcess at most once and tells whether its side has come to rest.
class Qprocess_native_custody {
public:
    explicit Qprocess_native_custody(QProcess* process);

    bool start(QIODevice::OpenMode mode);
    bool observe_settled() const;

private:
    QPointer<QProcess> process;
    bool start_requested = false;
};

}
