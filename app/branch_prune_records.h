#pragma once

#include <QString>

#include <functional>

// What the branch prune is asked, and what its validation and deletion steps receive.
namespace sorvane {

struct Branch_prune_request {
    QString repo;
    QString identity;
    QString branch_name;
    QString remote_name;
    QString scope;
    // True while the request is still wanted; an empty predicate counts as false.
    std::function<bool()> is_current;
};

struct Branch_prune_context {
    const Branch_prune_request* request = nullptr;
    // The remote's push URL captured before anything was validated; empty for a local-only prune.
    QString push_endpoint;
};

}
