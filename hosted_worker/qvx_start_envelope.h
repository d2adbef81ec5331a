#pragma once

#include <QByteArray>
#include <QString>

namespace qvx {

// The plug-in-facing part of the JSON text that goes with every start of a worker.
struct Qvx_start_envelope {
    // The decimal text exactly as received, leading zeros kept.
    QString session_id;
    QString product_name;
    // The product payload written compactly as UTF-8 JSON.
    QByteArray payload_json;
};

struct Qvx_start_envelope_result {
    bool ok = false;
    QString error;
    Qvx_start_envelope envelope;

    static Qvx_start_envelope_result success(Qvx_start_envelope envelope);
    static Qvx_start_envelope_result failure(QString error);

private:
    Qvx_start_envelope_result() = default;
};

// Checks the session id and the payload, whose keys may neither begin with "qvx." nor be "session_id" at any
// depth; the bridge keys are not looked at here.
Qvx_start_envelope_result parse_qvx_start_envelope(const QByteArray& text);

}
