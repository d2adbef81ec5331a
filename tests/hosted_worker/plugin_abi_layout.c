/* The plug-in header compiled as C: its layout checks hold there too. */
#include "qvx/plugin/qvx_plugin.h"

size_t hosted_worker_c_host_services_size(void);

size_t hosted_worker_c_host_services_size(void)
{
    return sizeof(qvx_host_services_t);
}
