// The worker host's side of provider event delivery, declared with the bridge's calls.
#include "remote/qvx_corvix_provider_rpc.h"

#include <corvix/detail/rpc_target.h>

namespace qvx {

QVX_Corvix_provider_event_receiver::QVX_Corvix_provider_event_receiver()
{
    construct("", 0);
    m_withdraw_delivery = export_rpc_impl<provider_event_rpc::deliver_provider_event>();
}

QVX_Corvix_provider_event_receiver::~QVX_Corvix_provider_event_receiver()
{
    if (m_withdraw_delivery)
        m_withdraw_delivery();
}

} // namespace qvx
