/*
 * Gives tests a document session working on real files in a temporary directory. Files are written
 * and read as raw bytes, open loads one into a new session, and the edit helpers send Scintilla
 * messages straight to the buffer's owner, so the text changes without going through the session's
 * own methods.
 */
#pragma once

#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_session.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace text_test {

// A session on a file in a temporary directory, with a draft directory beside it.
class Session_fixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(directory.isValid()); }

    QString path(const QString& name) const
    {
        // The temporary directory may be reached through a symbolic link. Resolving it makes these
        // paths equal to canonical ones.
        return QDir(QFileInfo(directory.path()).canonicalFilePath()).filePath(name);
    }
    QString drafts() const { return path(QStringLiteral("drafts")); }

    QString write(const QString& name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), bytes.size());
        return file.fileName();
    }

    static QByteArray read(const QString& file_path)
    {
        QFile file(file_path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file_path.toStdString();
        return file.readAll();
    }

    std::unique_ptr<QVX_text_document_session> open(const QString& file_path)
    {
        auto session = std::make_unique<QVX_text_document_session>(QStringLiteral("doc-1"));
        // Set before loading, so that the load already runs with the test's own draft directory.
        session->set_recovery_draft_directory(drafts());
        QString code;
        EXPECT_TRUE(session->load_from_path(file_path, &code)) << code.toStdString();
        return session;
    }

    static void append(QVX_text_document_session& session, const char* text)
    {
        // Takes an explicit byte count, while the insert message below reads up to the terminating
        // null.
        session.document_buffer()->document_owner()->send(SCI_APPENDTEXT, qstrlen(text),
                                                          reinterpret_cast<sptr_t>(text));
    }

    static void insert_at_start(QVX_text_document_session& session, const char* text)
    {
        session.document_buffer()->document_owner()->send(SCI_INSERTTEXT, 0, reinterpret_cast<sptr_t>(text));
    }

    QStringList directory_entries(const QString& dir) const
    {
        // Hidden files are listed too, so leftovers whose names start with a dot show up.
        // Subdirectories are not. Sorting by name keeps comparisons stable.
        return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir directory;
};

}
