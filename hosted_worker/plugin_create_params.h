#pragma once

#include "qvx/plugin/qvx_plugin.h"

#include <QByteArray>

namespace qvx {

// The texts of a plug-in's create record; they must outlive its qvx_create call.
struct Plugin_create_texts {
    QByteArray family;
    QByteArray session_id;
    QByteArray package_id;
    QByteArray package_dir;
    QByteArray assets_dir;
    QByteArray payload_json;
};

qvx_create_params_t plugin_create_params(const qvx_host_services_t* host, const Plugin_create_texts& texts);

}
