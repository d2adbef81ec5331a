/*
 * Saves a document by writing its new bytes to a temporary file in the same directory and renaming
 * that over the document, so the path shows either the old or the new file. The calls go open,
 * write, sync, commit; commit names the temporary file itself unless name_temporary was called
 * before. The descriptor in m_file carries an flock until it is closed, and
 * remove_abandoned_temporaries relies on that lock to tell live files from left-overs. Failing
 * steps go through fail, which stores the user's text.
 */
#include "text/document_save_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx::text {
namespace {

const QString temporary_infix = QStringLiteral(".saving-");
constexpr int suffix_length = 6;
constexpr int naming_attempts = 100;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool suffix_character(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
           (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Strict because a match may be deleted. For notes.txt, "notes.txt.saving-aB3x9Z" matches, while
// "notes.txt.saving-aB3" fails on length and "notes.txt.saving-aB3x_Z" on its characters.
bool is_save_temporary_name(const QString& name, const QString& file_name)
{
    const QString prefix = file_name + temporary_infix;
    if (name.size() != prefix.size() + suffix_length || !name.startsWith(prefix))
        return false;
    const QStringView suffix = QStringView(name).mid(prefix.size());
    return std::all_of(suffix.begin(), suffix.end(), suffix_character);
}

QString random_suffix()
{
    // The array holds 62 characters and a terminating zero, so sizeof is 63; the "- 1" below
    // limits the index to 0 to 61 and keeps the zero out of names.
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < suffix_length; ++i)
        suffix += QLatin1Char(characters[QRandomGenerator::global()->bounded(int(sizeof characters) - 1)]);
    return suffix;
}

// A temporary file that no live save holds any more: its save was killed before the rename.
void remove_if_abandoned(const QString& path)
{
    const QByteArray name = native(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat opened {};
    struct stat named {};
    // The non-blocking lock fails while a live save holds the file, which is then left alone.
    // Device and inode are compared after locking because the name may by now be gone or belong to
    // another file, and only the file locked here may be unlinked.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::lstat(name.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino)
        ::unlink(name.constData());
    ::close(fd);
}

void remove_abandoned_temporaries(const QString& path)
{
    const QFileInfo target(path);
    const QDir directory = target.absoluteDir();
    // Hidden is needed for documents whose own name starts with a dot, since their temporary files
    // do too.
    const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (is_save_temporary_name(name, target.fileName()))
            remove_if_abandoned(directory.filePath(name));
}

// A full disk or an exhausted quota counts as a lack of resources, so the user is told that
// instead of the general text.
QFileDevice::FileError write_failure_kind(int code)
{
    return code == ENOSPC || code == EDQUOT ? QFileDevice::ResourceError : QFileDevice::WriteError;
}

}

// Any lstat failure, not just a missing file, gives the default value with exists false, and two
// such values compare equal. The time is joined into one number: 2 seconds and 5 nanoseconds
// become 2000000005.
File_identity file_identity(const QString& path)
{
    struct stat status {};
    if (::lstat(native(path).constData(), &status) != 0)
        return {};
    return {true, static_cast<quint64>(status.st_dev), static_cast<quint64>(status.st_ino), status.st_size,
            qint64(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec};
}

Document_save_file::Document_save_file(QString path) : m_path(std::move(path)) {}

Document_save_file::~Document_save_file()
{
    // Removed while still locked, so no other save mistakes it for a left-over meanwhile.
    if (!m_committed && !m_temporary.isEmpty())
        ::unlink(native(m_temporary).constData());
    m_file.close();
}

bool Document_save_file::open()
{
    // The rename needs write permission on the directory only, so without this check it would
    // replace a write-protected document.
    const QFileInfo existing(m_path);
    if (existing.exists() && !existing.isWritable())
        return fail(QFileDevice::WriteError, QStringLiteral("Existing file %1 is not writable").arg(m_path),
                    Document_file_step::open);
    remove_abandoned_temporaries(m_path);
    struct stat target {};
    // For a new document the mode 0666 below is reduced by the umask, as for any newly created
    // file.
    const bool exists = ::stat(native(m_path).constData(), &target) == 0;
    // Only the owner may read the new bytes until they carry the file's own permissions.
    const int mode = exists ? 0600 : 0666;
    // Without a name until the commit, a killed save leaves nothing; some file systems cannot do that.
    int fd = ::open(native(existing.absolutePath()).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    // The file will get a visible name later and must be locked by then, so one that cannot be
    // locked is given up for the named fallback.
    if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        fd = create_named_temporary(mode);
        if (fd < 0)
            return false;
    }
    // With AutoCloseHandle the file owns the descriptor, even when this fails.
    if (!m_file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle))
        return fail(m_file.error(), m_file.errorString(), Document_file_step::open);
    // An old mode of 0644 replaces the 0600 here, before any document byte is written; the mask
    // leaves out the set-ID and sticky bits.
    if (exists)
        ::fchmod(fd, target.st_mode & 0777);
    return true;
}

int Document_save_file::create_named_temporary(int mode)
{
    for (int attempt = 0; attempt < naming_attempts; ++attempt) {
        const QString candidate = m_path + temporary_infix + random_suffix();
        const int fd =
            ::open(native(candidate).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            const int code = errno;
            // O_EXCL refuses a name that is already taken, so another suffix is tried; other
            // errors would not go away with a new name and end the loop.
            if (code == EEXIST)
                continue;
            fail(open_failure_kind(code), qt_error_string(code), Document_file_step::open);
            return -1;
        }
        struct stat status {};
        const bool locked = ::flock(fd, LOCK_EX) == 0;
        // Another save may have taken it for a left-over between its creation and the lock.
        if (!locked || ::fstat(fd, &status) != 0 || status.st_nlink == 0) {
            // With a link count of zero the name is already gone and may have been taken by
            // another save, so it is not unlinked in that case.
            if (!locked)
                ::unlink(native(candidate).constData());
            ::close(fd);
            continue;
        }
        // Set only once the file is locked and still linked; from here on the destructor removes
        // it unless the commit succeeds.
        m_temporary = candidate;
        return fd;
    }
    fail(QFileDevice::OpenError, QStringLiteral("No free name for a temporary file beside %1").arg(m_path),
         Document_file_step::open);
    return -1;
}

bool Document_save_file::name_temporary()
{
    if (!m_temporary.isEmpty())
        return true;
    const QByteArray descriptor = "/proc/self/fd/" + QByteArray::number(m_file.handle());
    for (int attempt = 0; attempt < naming_attempts; ++attempt) {
        const QString candidate = m_path + temporary_infix + random_suffix();
        // The /proc entry is a symbolic link to the open file, so AT_SYMLINK_FOLLOW is needed to
        // link the file itself. linkat does not overwrite an existing name but fails with EEXIST,
        // which leads to another suffix.
        if (::linkat(AT_FDCWD, descriptor.constData(), AT_FDCWD, native(candidate).constData(),
                     AT_SYMLINK_FOLLOW) == 0) {
            m_temporary = candidate;
            return true;
        }
        const int code = errno;
        if (code != EEXIST)
            return fail(QFileDevice::RenameError, qt_error_string(code), Document_file_step::commit);
    }
    return fail(QFileDevice::RenameError,
                QStringLiteral("No free name for a temporary file beside %1").arg(m_path),
                Document_file_step::commit);
}

bool Document_save_file::write(const char* data, qint64 size)
{
    if (m_file.write(data, size) == size)
        return true;
    return fail(m_file.error(), m_file.errorString(), Document_file_step::write);
}

bool Document_save_file::sync()
{
    // The order matters: flush hands QFile's buffer to the kernel, and fdatasync then puts it on
    // disk. Bytes still in the buffer would be missed by fdatasync.
    if (!m_file.flush())
        return fail(m_file.error(), m_file.errorString(), Document_file_step::write);
    if (::fdatasync(m_file.handle()) != 0) {
        const int code = errno;
        return fail(write_failure_kind(code), qt_error_string(code), Document_file_step::commit);
    }
    return true;
}

bool Document_save_file::commit()
{
    if (!name_temporary())
        return false;
    if (::rename(native(m_temporary).constData(), native(m_path).constData()) != 0) {
        const int code = errno;
        return fail(QFileDevice::RenameError, qt_error_string(code), Document_file_step::commit);
    }
    // The temporary name no longer exists after the rename, so the destructor must not unlink it.
    // Closing the file then releases the lock.
    m_committed = true;
    m_file.close();
    return true;
}

// Returns false in every case, so that a step can record its failure and leave in one statement.
bool Document_save_file::fail(QFileDevice::FileError error, const QString& cause, Document_file_step step)
{
    m_failure = document_file_failure(m_path, error, cause, step);
    return false;
}

}
