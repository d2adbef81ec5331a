#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>

#include <unistd.h>

#include <cstdio>

namespace sorvane::test {

// Redirects this process's standard error into a temporary file while alive.
class Stderr_capture {
public:
    Stderr_capture()
    {
        m_file.open();
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~Stderr_capture() { restore(); }
    Stderr_capture(const Stderr_capture&) = delete;
    Stderr_capture& operator=(const Stderr_capture&) = delete;

    // Everything written so far, while the capture goes on.
    QByteArray so_far() const
    {
        std::fflush(stderr);
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }

    // Everything written so far; restores standard error.
    QByteArray text()
    {
        restore();
        QFile reader(m_file.fileName());
        reader.open(QIODevice::ReadOnly);
        return reader.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

}
