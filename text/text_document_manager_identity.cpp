/*
 * Holds the document manager's rules for turning paths into keys and titles, an options map into
 * typed settings, and a path into an opening mode. Ids build on each other: a key gives a document
 * id, that with a serial gives a view id, and the view id gives the panel's object name. The
 * option readers have a default for a missing entry, so a partial map is enough.
 */
#include "text/qvx_text_document_manager.h"

#include "logging/user_path.h"
#include "text/qvx_text_document_session.h"

#include <QCryptographicHash>
#include <QFileInfo>

namespace {

// Files of this size and above open read-only when the caller lets the size decide.
constexpr qint64 largest_editable_file_bytes = 16777215;

}

QString QVX_text_document_manager::path_identity_key(const QString& path)
{
    return qvx::normalize_path_for_compare(path);
}

QString QVX_text_document_manager::recorded_bookmark_path_key(const QString& path)
{
    return qvx::normalize_user_path(path);
}

QString QVX_text_document_manager::base_name_for_path(const QString& path)
{
    // A path that ends in a slash can have no last component; the name is then empty and
    // "Untitled" stands in.
    const QString name = QFileInfo(qvx::normalize_user_path(path)).fileName().trimmed();
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString QVX_text_document_manager::make_title_for_path(const QString& path)
{
    return base_name_for_path(path);
}

QString QVX_text_document_manager::make_document_id(const QString& key)
{
    // The same key gives the same id each time. The 16 hex digits keep the first 64 bits of the
    // 160-bit digest.
    const QByteArray digest = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
    return QStringLiteral("text_document_%1").arg(QString::fromLatin1(digest.left(16)));
}

QString QVX_text_document_manager::make_untitled_document_id(quint64 serial)
{
    return QStringLiteral("untitled_text_document_%1").arg(serial);
}

QString QVX_text_document_manager::make_view_id(const QString& document_id, quint64 serial)
{
    return QStringLiteral("%1_view_%2").arg(document_id).arg(serial);
}

QString QVX_text_document_manager::make_panel_object_name(const QString& view_id)
{
    return QStringLiteral("text_document_panel_%1").arg(view_id);
}

QVX_text_document_manager::Requested_mode
QVX_text_document_manager::requested_mode_from_options(const QVariantMap& options)
{
    // Case and outer blanks do not matter: " AUTO " asks for automatic. A missing or unknown mode
    // means editable.
    const QString mode = options.value(QStringLiteral("preferred_mode")).toString().trimmed().toLower();
    if (mode == QLatin1String("auto"))
        return Requested_mode::automatic;
    if (mode == QLatin1String("large_read_only"))
        return Requested_mode::large_read_only;
    return Requested_mode::editable;
}

bool QVX_text_document_manager::requested_read_only_from_options(const QVariantMap& options)
{
    return options.value(QStringLiteral("read_only")).toBool();
}

bool QVX_text_document_manager::force_new_tab_from_options(const QVariantMap& options)
{
    return options.value(QStringLiteral("force_new_tab")).toBool();
}

bool QVX_text_document_manager::autosave_from_options(const QVariantMap& options)
{
    return options.value(QStringLiteral("autosave")).toBool();
}

bool QVX_text_document_manager::activate_from_options(const QVariantMap& options)
{
    // Unlike the other switches here, this one is on when its entry is missing.
    return options.value(QStringLiteral("activate"), true).toBool();
}

QString QVX_text_document_manager::explicit_title_from_options(const QVariantMap& options)
{
    return options.value(QStringLiteral("title")).toString().trimmed();
}

QString QVX_text_document_manager::placement_key_from_options(const QVariantMap& options)
{
    const QString placement = options.value(QStringLiteral("placement")).toString().trimmed();
    return placement.isEmpty() ? QStringLiteral("document_center_tab") : placement;
}

qint64 QVX_text_document_manager::maximum_file_bytes_from_options(const QVariantMap& options, qint64 fallback)
{
    const auto found = options.constFind(QStringLiteral("maximum_file_bytes"));
    if (found == options.cend())
        return fallback;
    // A negative or non-numeric entry becomes 0, which read_text_document_file takes as no limit
    // but the ceiling. So -5 gives 0, while a missing entry gives the fallback.
    return std::max<qint64>(0, found.value().toLongLong());
}

QString QVX_text_document_manager::resolve_mode_for_path(const QString& path, Requested_mode requested,
                                                         bool force_large_read_only)
{
    // The forced flag outranks the request, and the file size counts only for an automatic one.
    if (force_large_read_only || requested == Requested_mode::large_read_only)
        return QStringLiteral("large_read_only");
    if (requested == Requested_mode::editable)
        return QStringLiteral("editable");
    const QFileInfo info(qvx::normalize_user_path(path));
    // A file of 16777215 bytes stays editable, one of 16777216 opens read-only; a missing file or
    // a directory gives editable.
    if (info.exists() && info.isFile() && info.size() > largest_editable_file_bytes)
        return QStringLiteral("large_read_only");
    return QStringLiteral("editable");
}

bool QVX_text_document_manager::session_policy_matches_request(const QVX_text_document_session* session,
                                                               const QString& mode, bool autosave,
                                                               qint64 maximum_file_bytes)
{
    // A null session matches nothing. The read-only state must agree with the mode too, so a
    // read-only session in editable mode does not match.
    return session && session->mode() == mode &&
           session->read_only() == (mode == QLatin1String("large_read_only")) &&
           session->autosave() == autosave && session->maximum_file_bytes() == maximum_file_bytes;
}
