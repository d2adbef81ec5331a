#include "tests/quick/recording_logger.h"

#include <QJSValue>

namespace sorvane::test {

// Like the real logger, any value is written as its text.
void Recording_logger::debug_info(const QVariant& message)
{
    messages_.append(message.canConvert<QJSValue>() ? message.value<QJSValue>().toString()
                                                    : message.toString());
    Q_EMIT messages_changed();
}

void Recording_logger::clear_messages()
{
    messages_.clear();
    Q_EMIT messages_changed();
}

}
