/*
 * Runs the text-document control in process for the listing and fuzz tests. The control is built
 * over the inherited manager and dropped again after each test, and every request goes through its
 * execute(). Tests open files first, then compare the rows they get back with handles and tokens
 * read straight from the sessions.
 */
#pragma once

#include "control/control_result.h"
#include "tests/text/manager_fixture.h"
#include "text/qvx_text_document_control.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_model.h"

#include <chrono>

namespace text_test {

// A provider on a manager with bookmarks and save admission on, called directly on the test thread.
class Text_control_fixture : public Manager_fixture {
protected:
    using Accept = std::function<bool(const qvx::QVX_control_result&)>;

    void SetUp() override
    {
        // The base runs first, so the manager is set up before it is switched on and handed to the
        // control.
        Manager_fixture::SetUp();
        manager->set_bookmarks_enabled(true);
        manager->set_text_save_admission(true);
        control = std::make_unique<QVX_text_document_control>(manager.get());
    }

    void TearDown() override { control.reset(); }

    // The deadline lies ten minutes ahead, so these calls do not run into it, and the default
    // accept takes a page of any size.
    qvx::QVX_control_result call(
        const QString& action, const QVariantMap& arguments,
        const Accept& accept = [](const qvx::QVX_control_result&) { return true; })
    {
        return control->execute(action, arguments,
                                std::chrono::steady_clock::now() + std::chrono::minutes(10), accept);
    }

    // The payload of a call that must succeed.
    QVariantMap answer(const QString& action, const QVariantMap& arguments)
    {
        // EXPECT rather than ASSERT, since a gtest ASSERT cannot return from a function that
        // yields a value.
        const qvx::QVX_control_result result = call(action, arguments);
        EXPECT_TRUE(result.ok) << action.toStdString() << ": " << result.error_code.toStdString() << " "
                               << result.message.toStdString();
        return result.payload.toMap();
    }

    // Opens the files one after the other, so that their views follow in the model in that order.
    QList<QVX_text_document_session*> open_all(const QStringList& files)
    {
        QList<QVX_text_document_session*> sessions;
        for (const QString& file : files)
            sessions.append(open_document(file));
        return sessions;
    }

    QString handle_of(const QVX_text_document_session& session) const
    {
        return control->document_handle_for_view(session.view_ids().value(0));
    }

    static QVariantMap token_of(const QVX_text_document_session& session)
    {
        // Both revisions are decimal strings, the form content_token has in the listed rows.
        const Quillpane_item* owner = session.document_buffer()->document_owner();
        return {{QStringLiteral("binding_revision"), QString::number(owner->native_binding_revision())},
                {QStringLiteral("content_revision"), QString::number(owner->native_content_revision())}};
    }

    static QByteArray numbered_lines(int count)
    {
        QByteArray text;
        for (int line = 1; line <= count; ++line)
            text += "line " + QByteArray::number(line) + '\n';
        return text;
    }

    std::unique_ptr<QVX_text_document_control> control;
};

}
