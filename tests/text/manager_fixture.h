/*
 * These helpers let a test drive the document manager as if its calls were synchronous. A request
 * returns at once with an accepted flag and a request id; the result arrives later by signal, and
 * open_document, reload and save pump events until the one with their id is there. Open and reload
 * results are collected in two hashes filled by connections that make_manager sets up, while save
 * connects for the length of its own call. Pool_blocker holds back the document workers, so a test
 * can act while work is still queued.
 */
#pragma once

#include "filesystem_observation/service.h"
#include "quillpane/quillpane_item.h"
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_buffer.h"
#include "text/document_workers.h"
#include "text/qvx_text_document_manager.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSemaphore>

namespace text_test {

// Each call builds a separate service, so managers share one only if a test passes it on. A caller
// can lower the subscription limit; the other limits are fixed.
inline std::shared_ptr<qvx::filesystem_observation::Service>
observation_service(unsigned long long subscription_limit = 65536)
{
    const qvx::filesystem_observation::limits_t limits{subscription_limit, 256, 65536,   32,   1048576, 4096,
                                                       67108864,           1,   8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

// Occupies both threads of the document worker pool until released, so that work queued meanwhile waits.
class Pool_blocker {
public:
    Pool_blocker()
    {
        for (int i = 0; i < 2; ++i)
            qvx::text::start_on_document_workers([this] {
                m_started.release();
                m_gate.acquire();
                m_left.release();
            });
        // Waits with no time limit until both tasks are running, so other work on the pool delays
        // the constructor until threads come free.
        m_started.acquire(2);
    }
    ~Pool_blocker() { release(); }
    Pool_blocker(const Pool_blocker&) = delete;
    Pool_blocker& operator=(const Pool_blocker&) = delete;

    // Returns once both threads have let go of the blocker.
    void release()
    {
        // Makes a second call harmless, such as the destructor's after an explicit release;
        // without it the acquire on m_left would wait for permits that never come. The flag is a
        // plain bool, so call release from one thread.
        if (m_released)
            return;
        m_released = true;
        m_gate.release(2);
        m_left.acquire(2);
    }

private:
    QSemaphore m_started;
    QSemaphore m_gate;
    QSemaphore m_left;
    bool m_released = false;
};

// A manager bound to a real observation service, with its drafts under the temporary directory.
class Manager_fixture : public Session_fixture {
protected:
    void SetUp() override
    {
        Session_fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(make_manager({}));
    }

    void make_manager(qvx::filesystem_observation::Configuration configuration,
                      std::shared_ptr<qvx::filesystem_observation::Service> service = observation_service())
    {
        // A test may call this again for another configuration. The old manager goes first, taking
        // its connections along, and the collected results are dropped so that none can be
        // mistaken for an answer from the new one.
        manager.reset();
        answers.clear();
        reloads.clear();
        this->service = service;
        manager = std::make_unique<QVX_text_document_manager>();
        manager->set_default_recovery_directory(drafts());
        // A failed assertion leaves only this function, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE, as SetUp does.
        ASSERT_TRUE(manager->bind_document_observation(service, configuration));
        QObject::connect(
            manager.get(), &QVX_text_document_manager::text_document_open_ready,
            [this](const QString& id, const QVariantMap& result) { answers.insert(id, result); });
        QObject::connect(
            manager.get(), &QVX_text_document_manager::text_view_reload_ready,
            [this](const QString& id, const QVariantMap& result) { reloads.insert(id, result); });
    }

    QVX_text_document_session* open_document(const QString& file_path, const QVariantMap& options = {})
    {
        const QVariantMap answer = manager->request_text_document_open(file_path, options);
        EXPECT_TRUE(answer.value(QStringLiteral("accepted")).toBool());
        const QString id = answer.value(QStringLiteral("request_id")).toString();
        // Results are stored under their id whenever they arrive, so one that came before this
        // wait is found too. A timeout marks the test as failed but does not stop it: the lookup
        // then runs with an empty view id.
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answers.contains(id); }, 60000));
        return manager->session_for_view_id(answers.value(id).value(QStringLiteral("view_id")).toString());
    }

    QVariantMap reload(const QString& view_id)
    {
        const QVariantMap answer = manager->request_text_view_reload(view_id);
        EXPECT_TRUE(answer.value(QStringLiteral("accepted")).toBool());
        const QString id = answer.value(QStringLiteral("request_id")).toString();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return reloads.contains(id); }, 60000));
        return reloads.value(id);
    }

    QVariantMap save(const QString& view_id, const QString& path = {})
    {
        QVariantMap result;
        QString id;
        const auto connection =
            QObject::connect(manager.get(), &QVX_text_document_manager::text_view_save_ready,
                             [&](const QString& ready, const QVariantMap& map) {
                                 // The id is still empty until the request has returned, so only a
                                 // signal delivered after that, while wait_until pumps events, is
                                 // taken as the result.
                                 if (ready == id)
                                     result = map;
                             });
        const QVariantMap answer = manager->request_text_view_save(view_id, path);
        EXPECT_TRUE(answer.value(QStringLiteral("accepted")).toBool())
            << answer.value(QStringLiteral("error")).toString().toStdString();
        id = answer.value(QStringLiteral("request_id")).toString();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return !result.isEmpty(); }, 60000));
        // The lambda refers to locals of this call, so the connection must end before they go out
        // of scope.
        QObject::disconnect(connection);
        return result;
    }

    // A draft of the present text is on disk and nothing runs.
    static bool draft_settled(const QVX_text_document_session& session)
    {
        return !session.recovery_draft_pending() && !session.recovery_draft_path().isEmpty();
    }

    // Runs the deletions that deleteLater queued, which a plain event pump leaves alone.
    static void run_deferred_deletes()
    {
        // The null receiver covers every object with a deferred deletion waiting in this thread.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static QString first_view(const QVX_text_document_session& session)
    {
        return session.view_ids().value(0);
    }

    // Declared ahead of manager, so on teardown the manager is destroyed while this reference
    // still keeps the service alive.
    std::shared_ptr<qvx::filesystem_observation::Service> service;
    std::unique_ptr<QVX_text_document_manager> manager;
    QHash<QString, QVariantMap> answers;
    QHash<QString, QVariantMap> reloads;
};

}
