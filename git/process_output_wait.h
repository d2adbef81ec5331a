#pragma once

class QProcess;

namespace sorvane {

// Waits at most timeout_ms, in one poll, until the process's output can be read, its pending input can be
// written or the owner's event descriptor is readable (-1: none), then lets the QProcess take in and hand out
// what it can. Answers whether the owner's descriptor turned readable.
bool wait_for_output_or_owner_event(QProcess* process, int owner_descriptor, int timeout_ms);

// Waits at most timeout_ms until the owner's event descriptor (-1: none) is readable, leaving the process's
// pipes to fill; answers whether it turned readable.
bool wait_for_owner_event(int owner_descriptor, int timeout_ms);

}
