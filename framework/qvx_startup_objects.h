#pragma once

class QObject;
class QQmlEngine;
class QVX_manager_base;
class QVX_provider_color_service;

// The engine's one colour service, created with the engine as parent on first use.
QVX_provider_color_service* ensure_provider_color_service(QQmlEngine* engine);

// "qvx_startup_manager", "qvx_startup_utils" and "qvx_startup_provider_color_service" on the root context.
void qvx_wire_qml_startup_objects(QQmlEngine* engine, QObject* manager, QObject* utils);
// The manager and its utilities, or two nulls.
void qvx_wire_startup_context_properties(QQmlEngine* engine, QVX_manager_base* manager);

// The engine's "QVX_Globals" singleton given the colour service and, when present, the manager with its
// dark mode and the utilities; null when the engine cannot give the singleton.
QObject* qvx_wire_qml_globals(QQmlEngine* engine, QObject* manager, QObject* utils, bool dark_mode);
// The same for the manager (its utilities and dark mode), or nulls and light without one.
QObject* qvx_wire_globals_singleton(QQmlEngine* engine, QVX_manager_base* manager);

// The engine's QML warnings go to the log instead of standard error; debug and info only when verbose.
void qvx_wire_qml_engine_warnings(QQmlEngine* engine, QObject* application, bool verbose);
