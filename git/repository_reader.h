#pragma once

#include "git/repository_read.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>

namespace sorvane {

// Milliseconds on a monotonic clock; ownership routes expire on it.
using Repository_reader_clock = std::function<qint64()>;

// Reads a repository through the helper program on one worker thread of its own; one read at a time.
class Repository_reader {
public:
    Repository_reader();
    // Runs another helper program in place of the one next to the executable, and, given a clock, lets
    // ownership routes expire on it (tests).
    explicit Repository_reader(QString helper_program, Repository_reader_clock clock = {});
    ~Repository_reader();
    Repository_reader(const Repository_reader&) = delete;
    Repository_reader& operator=(const Repository_reader&) = delete;

    Repository_read_result read(Repository_read_operation operation, const QString& repository_path,
                                QJsonObject options, std::function<bool()> cancelled, int deadline_ms);
    void request_stop();
    bool stop();

    struct State;

private:
    std::unique_ptr<State> state;
};

}
