#pragma once

#include "text/document_file_failure.h"

#include <QFile>
#include <QString>

namespace qvx::text {

// What a write to a path or a replacement of its file changes. A link at the path is not followed.
struct File_identity {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified_nanoseconds = 0;

    friend bool operator==(const File_identity&, const File_identity&) = default;
};

File_identity file_identity(const QString& path);

// The new bytes of a document, in a file beside it that is named "NAME.saving-XXXXXX" right before the
// commit moves it over the document (from the start where the file system cannot keep a file without a
// name). It stays locked while it lives, so that a later save of the document can tell it from the left-over
// of a killed save, which that save removes. An uncommitted temporary file goes with the object.
class Document_save_file {
public:
    explicit Document_save_file(QString path);
    ~Document_save_file();
    Document_save_file(const Document_save_file&) = delete;
    Document_save_file& operator=(const Document_save_file&) = delete;

    // Each step answers false with failure() set to the user's text for that step.
    bool open();
    bool write(const char* data, qint64 size);
    // Puts the written bytes on disk, so that the commit itself is only the rename.
    bool sync();
    // Gives the file its temporary name: a save killed from here until the commit leaves it behind.
    bool name_temporary();
    // Names the file when that has not happened yet, then moves it over the path.
    bool commit();

    QString failure() const { return m_failure; }

private:
    bool fail(QFileDevice::FileError error, const QString& cause, Document_file_step step);
    // A locked file under a free temporary name, or -1 with the failure set.
    int create_named_temporary(int mode);

    QString m_path;
    QString m_temporary;
    QFile m_file;
    QString m_failure;
    bool m_committed = false;
};

}
