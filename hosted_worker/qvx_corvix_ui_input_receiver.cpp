// The worker host's side of the remote UI input calls declared with the bridge's.
#include "remote/qvx_corvix_ui_rpc.h"

#include <corvix/detail/rpc_target.h>

namespace qvx {

QVX_Corvix_ui_input_receiver::QVX_Corvix_ui_input_receiver()
{
    construct("", 0);
    m_withdraw_input = export_rpc_impl<ui_input_rpc::deliver_ui_input>();
    m_withdraw_state = export_rpc_impl<ui_input_rpc::deliver_ui_state>();
}

QVX_Corvix_ui_input_receiver::~QVX_Corvix_ui_input_receiver()
{
    if (m_withdraw_state)
        m_withdraw_state();
    if (m_withdraw_input)
        m_withdraw_input();
}

}
