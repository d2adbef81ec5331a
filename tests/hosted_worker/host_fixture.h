#pragma once

#include "hosted_worker/qvx_hosted_worker_host.h"

#include <QJsonObject>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace hosted_worker_test {

// The test family adapter library NAME, and the calls the loaded one saw since its last create.
std::string adapter(const char* name);
std::string adapter_journal(const char* name);

// This process as a lone swarm with one worker host made on the test's thread, its owner thread; test
// plug-ins journal into a file of the fixture's own.
class hosted_worker_host : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::string library(const char* name);
    std::string load(const char* name);
    // A start with the payload, which journals into the fixture's file.
    std::string start(QJsonObject payload = {}, QJsonObject framework = {});
    QStringList journal_entries() const;
    QStringList journal_lines() const;

    std::unique_ptr<qvx::QVX_Hosted_worker_host> host;
    QTemporaryDir directory;
};

}
