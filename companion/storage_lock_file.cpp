#include "companion/storage_lock_file.h"

#include <qvx/platform/process_info.h>
#include <qvx/platform/process_signal.h>

#include <QByteArrayView>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <limits>
#include <optional>

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace sorvane::companion {
namespace {

constexpr int retry_interval_ms = 100;
// The guard of a removal is QLockFile's own, with its default stale time.
constexpr int removal_guard_stale_ms = 30000;
constexpr qint64 owner_read_limit = 4096;

// What a lock file says of its holder, one field a line.
struct Lock_owner {
    qint64 pid = 0;
    QString program;
    QString host;
    QByteArray machine_id;
    QByteArray boot_id;
};

QByteArray own_program_name()
{
    std::string name;
    qvx::platform::process_executable_name(::getpid(), &name, nullptr);
    return QByteArray::fromStdString(name);
}

QByteArray owner_text()
{
    return QByteArray::number(::getpid()) + '\n' + own_program_name() + '\n' +
           QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n' +
           QSysInfo::bootUniqueId() + '\n';
}

// QLockFile drops the last byte of each line it reads: the line feed, in every file a lock writes.
QByteArray take_line(QByteArrayView& rest)
{
    const qsizetype end = rest.indexOf('\n');
    const qsizetype length = end < 0 ? rest.size() : end + 1;
    const QByteArray line = rest.first(length).chopped(length > 0 ? 1 : 0).toByteArray();
    rest = rest.sliced(length);
    return line;
}

std::optional<Lock_owner> read_owner(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(owner_read_limit);
    QByteArrayView rest(bytes);
    Lock_owner owner;
    bool number = false;
    // QLockFile reads no holder from a pid of 0 or below either: such a lock goes only by its age.
    owner.pid = take_line(rest).toLongLong(&number);
    if (!number || owner.pid <= 0)
        return std::nullopt;
    owner.program = QString::fromUtf8(take_line(rest));
    owner.host = QString::fromUtf8(take_line(rest));
    owner.machine_id = take_line(rest);
    owner.boot_id = take_line(rest);
    return owner;
}

bool holder_is_gone(const Lock_owner& owner)
{
    const bool this_machine = owner.machine_id.isEmpty()
                                  ? owner.host.isEmpty() || owner.host == QSysInfo::machineHostName()
                                  : owner.machine_id == QSysInfo::machineUniqueId();
    // A holder on another machine cannot be asked.
    if (!this_machine)
        return false;
    if (!owner.boot_id.isEmpty() && owner.boot_id != QSysInfo::bootUniqueId())
        return true;
    // A pid beyond the range of ids names no process: gone, as QLockFile judges it.
    int error = 0;
    if (!qvx::platform::signal_recorded_process(owner.pid, 0, &error) && error == ESRCH)
        return true;
    // The number may have passed to another program; one whose program cannot be read has ended.
    std::string running;
    if (!qvx::platform::process_executable_name(owner.pid, &running, nullptr))
        return true;
    return QString::fromStdString(running) != QFileInfo(owner.program).fileName();
}

bool write_all(int file, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t count =
            ::write(file, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += count;
    }
    return true;
}

bool is_decimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
}

bool is_hexadecimal(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return c.isDigit() || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
    });
}

// A taker killed between creating its temporary and unlinking it leaves "<lock>.<pid>.<hex>.tmp" behind;
// the temporaries of processes that no longer run are removed, those of running ones never.
void remove_abandoned_temporaries(const QString& path)
{
    const QFileInfo lock(path);
    const QString prefix = lock.fileName() + QLatin1Char('.');
    const QString suffix = QStringLiteral(".tmp");
    const QDir directory = lock.dir();
    const QStringList names = directory.entryList({prefix + QStringLiteral("*") + suffix},
                                                  QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        const QStringView middle = QStringView(name).sliced(prefix.size()).chopped(suffix.size());
        const qsizetype dot = middle.indexOf(QLatin1Char('.'));
        if (dot < 0 || !is_decimal(middle.first(dot)) || !is_hexadecimal(middle.sliced(dot + 1)))
            continue;
        bool number = false;
        const qint64 pid = middle.first(dot).toLongLong(&number);
        if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == ::getpid())
            continue;
        int error = 0;
        if (!qvx::platform::signal_recorded_process(pid, 0, &error) && error == ESRCH)
            ::unlink(QFile::encodeName(directory.filePath(name)).constData());
    }
}

enum class Attempt { locked, held, failed };

}

struct Storage_lock_file::Private {
    QString path;
    int stale_ms = 0;
    // The held lock's descriptor, locked natively as QLockFile locks its own: a remover must get it first.
    int file = -1;

    Attempt attempt();
    bool is_stale() const;
    bool remove_stale();
};

Attempt Storage_lock_file::Private::attempt()
{
    const QByteArray target = QFile::encodeName(path);
    // Named by process and chance: processes forked from one parent share its generators.
    const QByteArray temporary = target + '.' + QByteArray::number(::getpid()) + '.' +
                                 QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
    const int created = ::open(temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (created < 0)
        return Attempt::failed;
    const bool written = write_all(created, owner_text()) && ::flock(created, LOCK_EX | LOCK_NB) == 0;
    const bool linked = written && ::link(temporary.constData(), target.constData()) == 0;
    const int link_error = errno;
    ::unlink(temporary.constData());
    if (linked) {
        file = created;
        return Attempt::locked;
    }
    ::close(created);
    return written && link_error == EEXIST ? Attempt::held : Attempt::failed;
}

bool Storage_lock_file::Private::is_stale() const
{
    const std::optional<Lock_owner> owner = read_owner(path);
    if (owner && holder_is_gone(*owner))
        return true;
    if (stale_ms <= 0)
        return false;
    QFileInfo info(path);
    info.setCaching(false);
    const QDateTime modified = info.lastModified();
    return modified.isValid() &&
           qAbs(QDateTime::currentMSecsSinceEpoch() - modified.toMSecsSinceEpoch()) > stale_ms;
}

bool Storage_lock_file::Private::remove_stale()
{
    if (!is_stale())
        return false;
    // One remover at a time, under QLockFile's guard, and the lock judged again under it: a lock that
    // another process took meanwhile is never removed.
    Storage_lock_file guard(path + QStringLiteral(".rmlock"), removal_guard_stale_ms);
    if (!guard.try_lock(0) || !is_stale())
        return false;
    const QByteArray target = QFile::encodeName(path);
    const int stale = ::open(target.constData(), O_WRONLY | O_CLOEXEC);
    if (stale < 0)
        return errno == ENOENT;
    const bool removed = ::flock(stale, LOCK_EX | LOCK_NB) == 0 && ::unlink(target.constData()) == 0;
    ::close(stale);
    return removed;
}

Storage_lock_file::Storage_lock_file(QString path, int stale_ms) : d(std::make_unique<Private>())
{
    d->path = std::move(path);
    d->stale_ms = stale_ms;
}

Storage_lock_file::~Storage_lock_file()
{
    unlock();
}

bool Storage_lock_file::try_lock(int timeout_ms)
{
    if (d->file >= 0)
        return true;
    remove_abandoned_temporaries(d->path);
    const QDeadlineTimer deadline(timeout_ms);
    for (;;) {
        const Attempt attempt = d->attempt();
        if (attempt != Attempt::held)
            return attempt == Attempt::locked;
        if (d->remove_stale())
            continue;
        if (deadline.hasExpired())
            return false;
        const qint64 left = deadline.remainingTime();
        QThread::msleep(static_cast<unsigned long>(left < 0 ? retry_interval_ms
                                                            : std::min<qint64>(retry_interval_ms, left)));
    }
}

void Storage_lock_file::unlock()
{
    if (d->file < 0)
        return;
    ::unlink(QFile::encodeName(d->path).constData());
    ::close(d->file);
    d->file = -1;
}

}
