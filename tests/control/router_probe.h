#pragma once

#include <QJsonValue>
#include <QStringList>

#include <string>

// Commands of the router probe; each writes its JSON lines to standard output and returns the exit status.
int probe_args();
int probe_valid(const QString& grammar);
int probe_reply(const QStringList& arguments);
int probe_reply_race(int threads, int rounds);
int probe_run(const QString& path);
int probe_layout();
int probe_host_codes(const QStringList& codes);
int probe_context();

void print_json_line(const QJsonValue& value);
QJsonValue envelope_json(const std::string& envelope);
std::string read_standard_input();
