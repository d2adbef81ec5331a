#pragma once

// A session whose worker runs in a real worker host, started by the session's own start in this test
// process's interprocess runtime. Each host carries a run marker and the test's TMPDIR in its environment; at
// the end no process may still carry the marker.

#include "hosted_worker/qvx_hosted_worker_session.h"
#include "tests/hosted_worker/support/session_test_access.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace hosted_worker_test {

class Channels_fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the plug-in with the payload, to which a journal is added.
    void start(const char* plugin, QJsonObject payload = {});
    // The session's own start, waited for; empty once the worker runs, else why it did not start.
    QString start_session();
    QStringList journal_lines() const;
    // The probe as the session's running worker host, answering every call with the content of the file.
    void run_against_scripted_host(const QString& answer_file);
    // The session's code for a whole message of text to the running worker.
    int submit_text(const QByteArray& text);

    const QString marker = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QTemporaryDir tmpdir;
    std::unique_ptr<qvx::QVX_Hosted_worker_session> session = std::make_unique<qvx::QVX_Hosted_worker_session>();
};

}
