#pragma once

#include <QString>

namespace qvx::text {

// The lease of one running draft write; while any lease of a directory lives, that directory counts as
// busy for the whole process. The key is the directory normalised for comparison.
class Recovery_draft_write {
public:
    explicit Recovery_draft_write(QString directory_key);
    ~Recovery_draft_write();
    Recovery_draft_write(const Recovery_draft_write&) = delete;
    Recovery_draft_write& operator=(const Recovery_draft_write&) = delete;

    const QString& directory_key() const;

private:
    QString m_directory_key;
};

bool recovery_draft_write_running(const QString& directory_key);

}
