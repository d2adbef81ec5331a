/*
 * Gives text-document control tests a provider that is ready to be called directly. Setup switches
 * the manager on before the provider is built over it, and teardown runs in the opposite order.
 * Tests open a document, turn its session into a handle and pass that handle back through
 * `execute`.
 */
#pragma once

#include "control/control_json.h"
#include "tests/text/manager_fixture.h"
#include "text/qvx_text_document_control.h"

#include <QPointer>

namespace text_test {

// A manager that admits control (bookmarks and save admission on) and a provider over it.
class Control_fixture : public Manager_fixture {
protected:
    void SetUp() override
    {
        Manager_fixture::SetUp();
        manager->set_bookmarks_enabled(true);
        manager->set_text_save_admission(true);
        control = std::make_unique<QVX_text_document_control>(manager.get());
    }

    void TearDown() override
    {
        // The provider was built on a bare pointer to the manager, so it goes first.
        control.reset();
        Manager_fixture::TearDown();
    }

    static bool accept_all(const qvx::QVX_control_result&) { return true; }

    qvx::QVX_control_result execute(const QString& action, const QVariantMap& arguments,
                                    const QVX_text_document_control::Accept_function& accept = accept_all)
    {
        // An hour ahead keeps the deadline out of tests that are not about it.
        return control->execute(action, arguments, std::chrono::steady_clock::now() + std::chrono::hours(1),
                                accept);
    }

    QString handle(const QVX_text_document_session& session) const
    {
        // A session without views yields a default id here, not an out-of-range access.
        return control->document_handle_for_view(session.view_ids().value(0));
    }

    QVX_text_document_session* open_bytes(const QString& name, const QByteArray& bytes)
    {
        return open_document(write(name, bytes));
    }

    static qsizetype envelope_size(const qvx::QVX_control_result& result)
    {
        return qsizetype(qvx::remote_control_internal::result_envelope_string(result).size());
    }

    std::unique_ptr<QVX_text_document_control> control;
};

}
