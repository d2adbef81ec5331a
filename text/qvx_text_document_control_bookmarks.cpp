/*
 * Adds or removes one bookmark, either in an open document named by its handle or in the closed
 * catalogue by path or identity. The longest success reply is tried before anything changes; then
 * the address, the content token of an open document and the deadline are checked, and only then
 * is the change requested. Failure maps from the session or the manager are turned into a small
 * set of known codes, a translation the bookmark listing shares.
 */
#include "text/qvx_text_document_control_private.h"
#include "text/qvx_text_document_control_schema.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"

// Only the codes in the table pass through, each with a fixed message. A missing or unlisted code
// becomes the general unavailable answer.
qvx::QVX_control_result QVX_text_document_control::Impl::annotation_failure(const QVariantMap& result)
{
    static const struct {
        QLatin1String code;
        const char* message;
    } known[] = {
        {QLatin1String("stale"), "The document or bookmark page changed; fetch it again."},
        {QLatin1String("invalid_line"), "The line is outside the current document."},
        {QLatin1String("unknown_identity"), "The closed document identity is unknown."},
        {QLatin1String("invalid_arguments"), "The bookmark address or line is invalid."},
    };
    const QString code = result.value(QStringLiteral("error_code")).toString();
    for (const auto& entry : known)
        if (code == entry.code)
            return failure(code, QString::fromLatin1(entry.message));
    return qvx::qvx_text_document_control_unavailable();
}

qvx::QVX_control_result QVX_text_document_control::Impl::mutate(const QString& action,
                                                                const QVariantMap& arguments,
                                                                Deadline deadline,
                                                                const Accept_function& accept)
{
    // The widest success: "false" is longer than "true", and the revision is the largest 64-bit
    // number, with 20 digits. Testing it first lets a reply that is too large be refused while
    // nothing has changed.
    const qvx::QVX_control_result longest = qvx::QVX_control_result::success(
        QVariantMap{{QStringLiteral("changed"), false},
                    {QStringLiteral("annotation_revision"), QStringLiteral("18446744073709551615")}});
    if (!qvx::qvx_text_document_control_result_fits(longest) || !accept(longest))
        return oversized();

    const bool add = action == QLatin1String("add_bookmark");
    const int line = arguments.value(QStringLiteral("line")).toInt();
    const QString document_handle = arguments.value(QStringLiteral("document_handle")).toString();
    QVariantMap result;
    if (!document_handle.isEmpty()) {
        QVX_text_document_session* session = session_for_handle(document_handle);
        if (!session)
            return stale();
        if (!manager->text_document_control_allowed(session) || !session->source_available())
            return qvx::qvx_text_document_control_unavailable();
        // The line number counts in the text the caller saw, so a token from another revision is
        // refused.
        if (native_token(*session) != arguments.value(QStringLiteral("expected_content_token")).toMap())
            return stale();
        // Last test before the change; from here on the deadline no longer stops the call.
        if (std::chrono::steady_clock::now() >= deadline)
            return qvx::qvx_text_document_control_expired();
        result = session->set_bookmark(line, add);
    } else {
        // Empty means the caller set no condition, which differs from an expected revision of 0.
        std::optional<quint64> expected;
        if (arguments.contains(QStringLiteral("expected_annotation_revision")))
            expected =
                arguments.value(QStringLiteral("expected_annotation_revision")).toString().toULongLong();
        if (std::chrono::steady_clock::now() >= deadline)
            return qvx::qvx_text_document_control_expired();
        result = manager->set_closed_bookmark(arguments.value(QStringLiteral("path")).toString(),
                                              arguments.value(QStringLiteral("identity")).toString(), line,
                                              add, expected, closed_bookmark_listable);
    }
    if (!result.value(QStringLiteral("ok")).toBool())
        return annotation_failure(result);
    return qvx::QVX_control_result::success(QVariantMap{
        {QStringLiteral("changed"), result.value(QStringLiteral("changed"))},
        {QStringLiteral("annotation_revision"), result.value(QStringLiteral("annotation_revision"))}});
}
