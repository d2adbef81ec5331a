/*
 * Gives QML a set of small services whose results come from one of three places: values and
 * callbacks injected through the providers, the qvx helper functions, or Qt and the system
 * directly. Injected values are read at call time, so replacing the providers affects the next
 * call. Both ways of opening something meet in open_checked, and the byte counts of disk, storage
 * and network meet in format_scaled_bytes. The throughput text is the one service that keeps a
 * running state, the time of its previous sample.
 */
#include "framework/qvx_qml_utils.h"

#include "framework/color_arithmetic.h"
#include "framework/number_formats.h"
#include "framework/plugin_parameter_values.h"
#include "framework/plugin_parameters.h"
#include "framework/program_directory.h"
#include "logging/log_stream.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStorageInfo>
#include <QUrl>

#include <chrono>

namespace {

// Set while the program's static objects are initialised, so uptime does not depend on when a
// QVX_qml_utils is created. UTC keeps daylight saving changes out of the difference.
const QDateTime process_start_time = QDateTime::currentDateTimeUtc();

// Text without one of these prefixes is taken as a local path, whatever it looks like: "mailto:a"
// becomes a file name, and is refused unless such a file exists.
bool has_url_prefix(const QString& path)
{
    for (const char* prefix : {"http://", "https://", "file://"}) {
        if (path.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

// Says whether the caller accepts a directory as a target; web pages and documents are treated the
// same in both cases.
enum class Folders { opened, refused };

// Paths and links may come from repository text: only web pages, plain documents and, where the caller
// asks for it, folders are handed on; the local file opened is the one checked.
bool open_checked(const QString& path, Folders folders)
{
    if (path.isEmpty())
        return false;
    const QUrl url = has_url_prefix(path) ? QUrl(path, QUrl::TolerantMode) : QUrl::fromLocalFile(path);
    if (!url.isValid()) {
        qz_error() << "Failed to open path: " << path << ". Invalid URL.";
        return false;
    }
    const QString scheme = url.scheme().toLower();
    // Stays empty unless a branch below accepts the target, and an empty URL is what the final
    // test treats as refused. Any other scheme therefore ends there too.
    QUrl opened;
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        opened = url;
    } else if (url.isLocalFile()) {
        const QFileInfo target(url.toLocalFile());
        // A document must exist as a regular file, lack execute permission and not end in .desktop
        // in any letter case, so "Tool.DESKTOP" is refused.
        const bool document = target.isFile() && !target.isExecutable() &&
                              target.suffix().compare(QLatin1String("desktop"), Qt::CaseInsensitive) != 0;
        if (document || (folders == Folders::opened && target.isDir()))
            opened = QUrl::fromLocalFile(target.absoluteFilePath());
    }
    // The emptiness test comes first, so a refused target never reaches the desktop service. A
    // refusal and a failed launch log the same message.
    if (opened.isEmpty() || !QDesktopServices::openUrl(opened)) {
        qz_error() << "Failed to open path: " << path;
        return false;
    }
    return true;
}

// The cast gives null when there is no application object or only a QCoreApplication, because the
// clipboard needs a GUI application. Callers must handle the null.
QClipboard* application_clipboard()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard()
                                                                        : nullptr;
}

}

namespace qvx {

QString format_scaled_bytes(double bytes, const char* suffix)
{
    const QString tail = QString::fromLatin1(suffix);
    constexpr double gib = 1073741824.0;
    constexpr double mib = 1048576.0;
    if (bytes >= gib) {
        const double value = bytes / gib;
        // Both texts go into one arg call, which fills the places in a single pass, so a percent
        // sign in the suffix is not taken for a place marker.
        return QStringLiteral("%1 GB%2").arg(QString::number(value, 'f', value < 10.0 ? 2 : 1), tail);
    }
    if (bytes >= mib) {
        const double value = bytes / mib;
        return QStringLiteral("%1 MB%2").arg(QString::number(value, 'f', value < 10.0 ? 1 : 0), tail);
    }
    if (bytes >= 1024.0)
        return QStringLiteral("%1 KB%2").arg(QString::number(bytes / 1024.0, 'f', 0), tail);
    // The cast drops the fraction, which matters for rates: 999.7 gives "999 B".
    return QStringLiteral("%1 B%2").arg(QString::number(static_cast<long long>(bytes)), tail);
}

}

struct QVX_qml_utils::Impl {
    Providers providers;
    // Starts at construction, so the first throughput call already has an interval to divide by.
    std::chrono::steady_clock::time_point previous_sample = std::chrono::steady_clock::now();
};

QVX_qml_utils::QVX_qml_utils(QObject* parent) : QObject(parent), d(std::make_unique<Impl>()) {}

QVX_qml_utils::~QVX_qml_utils() = default;

void QVX_qml_utils::set_providers(Providers providers)
{
    // Replaces the whole set; a field left unset in the new one falls back to the default
    // behaviour even if it was set before.
    d->providers = std::move(providers);
}

QString QVX_qml_utils::get_application_name() const
{
    const QString name = QCoreApplication::applicationName().trimmed();
    return name.isEmpty() ? QStringLiteral("QVX") : name;
}

QString QVX_qml_utils::get_date_stamp() const
{
    // An injected stamp wins and stays fixed. Otherwise the current UTC date is formatted on each
    // call, so 5 March 2024 gives "240305" and the text changes at UTC midnight.
    if (!d->providers.date_stamp.isEmpty())
        return d->providers.date_stamp;
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyMMdd"));
}

QString QVX_qml_utils::get_build_tooltip() const
{
    return d->providers.build_tooltip;
}

bool QVX_qml_utils::is_debug_build() const
{
#ifdef NDEBUG
    return false;
#else
    return true;
#endif
}

QVariantList QVX_qml_utils::read_json(const QString& file_path) const
{
    QFile file(file_path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qz_error() << "Failed to open file for reading: " << file_path;
        return {};
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    // A file that parses but holds an object at its root is rejected as well. The caller gets the
    // same empty list for a failure as for an empty array; only the log tells them apart.
    if (parse_error.error != QJsonParseError::NoError || !document.isArray()) {
        qz_error() << "JSON parse error in file " << file_path << ": " << parse_error.errorString();
        return {};
    }
    QVariantList elements;
    for (const QJsonValue& element : document.array())
        elements.append(qvx::normalize_plugin_parameter(element.toVariant()));
    return elements;
}

QString QVX_qml_utils::format_price(const QVariant& value) const
{
    return qvx::format_price(value);
}

QString QVX_qml_utils::format_money(const QVariant& value) const
{
    return qvx::format_money(value);
}

QString QVX_qml_utils::format_integer_text(const QVariant& value) const
{
    return qvx::format_integer_text(value);
}

QString QVX_qml_utils::format_compact_number(const QVariant& value) const
{
    return qvx::format_compact_number(value);
}

QString QVX_qml_utils::get_feed_max_samples(const QVariant& buffer_size_mb, const QString& data_type,
                                            const QVariant& max_samples_actual) const
{
    // The callback, when set, decides the whole text. Without it the buffer size and data type
    // play no part, and a sample count that is zero or not a number gives "n/a".
    if (d->providers.feed_max_samples)
        return d->providers.feed_max_samples(buffer_size_mb, data_type, max_samples_actual);
    bool ok = false;
    const qulonglong samples = max_samples_actual.toULongLong(&ok);
    return ok && samples != 0 ? QString::number(samples) : QStringLiteral("n/a");
}

void QVX_qml_utils::ensure_and_open_directory(const QString& dir_path) const
{
    if (dir_path.isEmpty()) {
        qz_warning() << "ensure_and_open_directory called with empty path";
        return;
    }
    // Made absolute once, so the directory created and the one opened are the same.
    const QString absolute = QFileInfo(dir_path).absoluteFilePath();
    // mkpath also creates missing parent directories. If it fails, nothing is opened.
    if (!QFileInfo(absolute).isDir() && !QDir().mkpath(absolute)) {
        qz_error() << "Failed to create directory: " << absolute;
        return;
    }
    open_path_in_default_application(absolute);
}

bool QVX_qml_utils::open_path_in_default_application(const QString& path) const
{
    return open_checked(path, Folders::opened);
}

bool QVX_qml_utils::open_link_in_default_application(const QString& link) const
{
    return open_checked(link, Folders::refused);
}

QString QVX_qml_utils::adjust_color_for_contrast(const QString& foreground_hex, const QString& background_hex,
                                                 float target_contrast) const
{
    return qvx::adjust_color_for_contrast_q(foreground_hex, background_hex, target_contrast);
}

QString QVX_qml_utils::adjust_color_for_contrast(const QString& foreground_hex,
                                                 const QString& background_hex) const
{
    // QML callers that pass only the two colours get a target contrast of 4.5.
    return qvx::adjust_color_for_contrast_q(foreground_hex, background_hex, 4.5f);
}

QVariantList QVX_qml_utils::read_all_plugin_parameters(const QString& plugins_dir) const
{
    return qvx::read_all_plugin_parameters(plugins_dir);
}

QString QVX_qml_utils::configuration_file_path() const
{
    return d->providers.configuration_file_path;
}

// The signal follows the write, so a handler that reads the property sees the new text. It is sent
// even when the text is unchanged; without a clipboard there is neither a write nor a signal.
void QVX_qml_utils::set_clipboard_text(const QString& text)
{
    QClipboard* clipboard = application_clipboard();
    if (!clipboard)
        return;
    clipboard->setText(text, QClipboard::Clipboard);
    Q_EMIT clipboard_text_changed(text);
}

QString QVX_qml_utils::clipboard_text() const
{
    QClipboard* clipboard = application_clipboard();
    return clipboard ? clipboard->text(QClipboard::Clipboard) : QString();
}

QString QVX_qml_utils::uptime_string() const
{
    // The wall clock may be set back while the program runs, which makes the difference negative;
    // the next test covers that.
    const qint64 seconds = process_start_time.secsTo(QDateTime::currentDateTimeUtc());
    if (seconds < 0)
        return QStringLiteral("0s");
    // Each remainder feeds the next smaller unit: 93784 seconds are 1 day, 7384 seconds over, so 2
    // hours and 3 minutes, giving "1d 2h 3m". Spare seconds are dropped, so the first minute reads
    // "0m".
    const qint64 days = seconds / 86400;
    const qint64 hours = (seconds % 86400) / 3600;
    const qint64 minutes = (seconds % 3600) / 60;
    if (seconds >= 86400)
        return QStringLiteral("%1d %2h %3m").arg(days).arg(hours).arg(minutes);
    if (hours >= 1)
        return QStringLiteral("%1h %2m").arg(hours).arg(minutes);
    return QStringLiteral("%1m").arg(minutes);
}

QString QVX_qml_utils::free_disk_space_string() const
{
    // The volume is the one holding the program directory. Its available bytes are those the
    // current user may use, which can be fewer than the free ones.
    const QStorageInfo volume(qvx::program_directory());
    const qint64 available = volume.bytesAvailable();
    if (!volume.isValid() || available < 0)
        return QStringLiteral("--");
    return qvx::format_scaled_bytes(double(available), "");
}

QString QVX_qml_utils::app_storage_string() const
{
    const QString directory = app_output_directory();
    if (!QFileInfo::exists(directory))
        return QStringLiteral("0 B");
    qint64 total = 0;
    // Walks the whole tree on every call, in the calling thread, so a large output directory makes
    // this slow. Hidden files count; symbolic links are left out, so files they point to are not
    // added through them.
    QDirIterator files(directory, QDir::Files | QDir::Hidden | QDir::NoSymLinks,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        files.next();
        total += files.fileInfo().size();
    }
    if (total < 0)
        return QStringLiteral("--");
    return qvx::format_scaled_bytes(double(total), "");
}

QString QVX_qml_utils::app_output_directory() const
{
    return qvx::program_directory() + QStringLiteral("/output");
}

// The provider counts bytes since its previous call, so each call here consumes a sample and two
// independent callers would share the traffic between them. With 3145728 bytes over 2 seconds the
// rate is 1572864 per second, shown as "1.5 MB/s".
QString QVX_qml_utils::network_throughput_string()
{
    const auto now = std::chrono::steady_clock::now();
    if (!d->providers.network_byte_count) {
        // The time moves on even without a callback, so one installed later is not measured
        // against the time since construction.
        d->previous_sample = now;
        return QStringLiteral("0 B/s");
    }
    const std::uint64_t bytes = d->providers.network_byte_count();
    const double elapsed = std::chrono::duration<double>(now - d->previous_sample).count();
    d->previous_sample = now;
    // The elapsed test guards the division when two calls fall on the same clock tick.
    if (bytes > 0 && elapsed > 0.0)
        return qvx::format_scaled_bytes(double(bytes) / elapsed, "/s");
    return QStringLiteral("0 B/s");
}
