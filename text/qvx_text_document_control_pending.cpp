/*
 * Gives four text-document actions a body that does no work and answers with the unknown-action
 * failure. Arguments, deadline and accept function are ignored, and no document or bookmark is
 * touched.
 */
#include "text/qvx_text_document_control_private.h"

namespace {

// The caller gets the error code for an unknown action, so it cannot tell these actions from a
// misspelt name.
qvx::QVX_control_result not_yet_available()
{
    return qvx::QVX_control_result::failure(qvx::QVX_control_error_code::unknown_action,
                                            QStringLiteral("Unknown text-document action."), QVariant());
}

}

qvx::QVX_control_result QVX_text_document_control::Impl::list_documents(const QVariantMap&, Deadline,
                                                                        const Accept_function&)
{
    return not_yet_available();
}

// A program can hold one definition of this member, so this body cannot be linked together with
// the one that calls the manager.
qvx::QVX_control_result QVX_text_document_control::Impl::replace_source(const QVariantMap&, Deadline,
                                                                        const Accept_function&)
{
    return not_yet_available();
}

qvx::QVX_control_result QVX_text_document_control::Impl::list_bookmarks(const QVariantMap&, Deadline,
                                                                        const Accept_function&)
{
    return not_yet_available();
}

qvx::QVX_control_result QVX_text_document_control::Impl::mutate(const QString&, const QVariantMap&, Deadline,
                                                                const Accept_function&)
{
    return not_yet_available();
}
