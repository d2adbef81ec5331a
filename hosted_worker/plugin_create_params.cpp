#include "hosted_worker/plugin_create_params.h"

namespace qvx {

qvx_create_params_t plugin_create_params(const qvx_host_services_t* host, const Plugin_create_texts& texts)
{
    qvx_create_params_t params{};
    params.struct_size = QVX_CREATE_PARAMS_SIZE;
    params.host = host;
    params.family = texts.family.constData();
    params.session_id = texts.session_id.constData();
    params.package_id = texts.package_id.constData();
    params.package_dir = texts.package_dir.constData();
    params.assets_dir = texts.assets_dir.constData();
    params.payload_json = texts.payload_json.constData();
    return params;
}

}
