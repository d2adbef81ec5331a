#include "text/document_workers.h"

namespace qvx::text {

QThreadPool* document_workers()
{
    // A function-local static: threads racing the first call still get exactly one pool.
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(2);
        created->setExpiryTimeout(-1);
        return created;
    }();
    return pool;
}

}
