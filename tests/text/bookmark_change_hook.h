#pragma once

#include "quillpane/scintilla_engine.h"
#include "text/qvx_text_document_session.h"

#include <QApplication>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace text_test {

// Sets a bookmark on the line and runs the action from inside that change: the editor engine reports the
// new marker while the session is still changing its markers, as a signal handler would see it.
inline void during_bookmark_change(QVX_text_document_session& session, int line,
                                   const std::function<void()>& action)
{
    bool ran = false;
    std::vector<QMetaObject::Connection> connections;
    for (QWidget* widget : QApplication::allWidgets())
        if (auto* engine = qobject_cast<ScintillaEditBase*>(widget))
            connections.push_back(
                QObject::connect(engine, &ScintillaEditBase::notify, [&](Scintilla::NotificationData*) {
                    if (!ran && session.bookmark_mutating()) {
                        ran = true;
                        action();
                    }
                }));
    const QVariantMap answer = session.set_bookmark(line, true);
    for (const QMetaObject::Connection& connection : connections)
        QObject::disconnect(connection);
    EXPECT_TRUE(answer.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(ran) << "the engine reported no marker change during the bookmark change";
}

}
