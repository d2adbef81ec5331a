/*
 * Supplies the save pool and turns a caught exception into message text.
 */
#include "text/save_workers.h"

namespace qvx::text {

QThreadPool* make_lasting_pool()
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(2);
    // A negative timeout keeps idle threads alive instead of ending them after a pause.
    pool->setExpiryTimeout(-1);
    return pool;
}

QThreadPool* save_workers()
{
    static QThreadPool* const pool = make_lasting_pool();
    return pool;
}

QString exception_text(std::exception_ptr failure, const QString& fallback)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
        return fallback;
    }
}

}
