#include "remote/qvx_remote_surface_session.h"

namespace qvx {

QVX_Remote_surface_session::QVX_Remote_surface_session(QObject* parent) : QObject(parent) {}

QVX_Remote_surface_session::~QVX_Remote_surface_session() = default;

bool QVX_Remote_surface_session::send_pointer_cancel(std::uint64_t)
{
    return false;
}

}
