/* One test plug-in, its variant chosen by definitions: TP_CAPS (the manifest's capability bits),
   TP_DESCRIPTOR_CAPS (what the descriptor claims), TP_EXPORT_CAPS (whose entry points are exported),
   TP_ABI_REVISION, TP_DESCRIPTOR_SIZE, TP_VERSION, TP_NO_CREATE, and TP_UI_EXTENSIONS (the optional touch,
   file-drop and render-scale entry points).
   Its behaviour comes from the product payload: "journal" (a file that gets one line per call), "results"
   (per entry point, a list of results used in order, the last repeating), "errors" (per entry point, the text
   written on a failing result), "sleep_ms" (per entry point), "abort_in" (an entry point that aborts) and
   "throw_in" (an entry point that throws the int 1).
   With remote UI it draws one 64 x 64 frame when its remote UI is initialised, unless the payload has
   "no_draw". */
#include "qvx/plugin/qvx_plugin.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#define TP_EXPORT __attribute__((visibility("default")))

#ifndef TP_DESCRIPTOR_CAPS
#define TP_DESCRIPTOR_CAPS TP_CAPS
#endif
#ifndef TP_EXPORT_CAPS
#define TP_EXPORT_CAPS TP_DESCRIPTOR_CAPS
#endif
#ifndef TP_ABI_REVISION
#define TP_ABI_REVISION QVX_PLUGIN_ABI_REVISION
#endif
#ifndef TP_DESCRIPTOR_SIZE
#define TP_DESCRIPTOR_SIZE sizeof(qvx_plugin_descriptor_t)
#endif
#ifndef TP_VERSION
#define TP_VERSION "1.0.0"
#endif

typedef struct tp_instance {
    char* payload;
    unsigned calls[32];
    char response_texts[3][256];
    const qz_remote_ui_host_callbacks_t* ui;
    void* surface;
    const qvx_host_services_t* host;
    struct tp_instance* next_live;
} tp_instance;

/* The instances not destroyed yet. An entry point that throws leaves its instance to the library: the host
   calls nothing more of it, so what is left goes when the library is unloaded. */
static pthread_mutex_t live_lock = PTHREAD_MUTEX_INITIALIZER;
static tp_instance* live_instances;

static void free_instance(tp_instance* self)
{
    free(self->payload);
    free(self);
}

#ifndef TP_NO_CREATE
static void keep_live(tp_instance* self)
{
    pthread_mutex_lock(&live_lock);
    self->next_live = live_instances;
    live_instances = self;
    pthread_mutex_unlock(&live_lock);
}
#endif

static void forget_live(tp_instance* self)
{
    pthread_mutex_lock(&live_lock);
    for (tp_instance** link = &live_instances; *link != NULL; link = &(*link)->next_live) {
        if (*link == self) {
            *link = self->next_live;
            break;
        }
    }
    pthread_mutex_unlock(&live_lock);
}

__attribute__((destructor)) static void free_instances_left_at_unload(void)
{
    while (live_instances != NULL) {
        tp_instance* self = live_instances;
        live_instances = self->next_live;
        free_instance(self);
    }
}

/* --- A small reader of the compact JSON the host hands over. --- */

static const char* skip_value(const char* p);

static const char* skip_string(const char* p)
{
    for (++p; *p != '\0' && *p != '"'; ++p) {
        if (*p == '\\' && p[1] != '\0')
            ++p;
    }
    return *p == '"' ? p + 1 : p;
}

static const char* skip_container(const char* p, char close)
{
    ++p;
    while (*p != '\0' && *p != close) {
        p = skip_value(p);
        if (*p == ':' || *p == ',')
            ++p;
    }
    return *p == close ? p + 1 : p;
}

static const char* skip_value(const char* p)
{
    if (*p == '"')
        return skip_string(p);
    if (*p == '{')
        return skip_container(p, '}');
    if (*p == '[')
        return skip_container(p, ']');
    while (*p != '\0' && *p != ',' && *p != '}' && *p != ']' && *p != ':')
        ++p;
    return p;
}

/* The value of key in the object at p, or null. Keys here are plain ASCII without escapes. */
static const char* member(const char* p, const char* key)
{
    if (p == NULL || *p != '{')
        return NULL;
    size_t length = strlen(key);
    ++p;
    while (*p == '"') {
        const char* name = p + 1;
        p = skip_string(p);
        if (*p != ':')
            return NULL;
        ++p;
        if ((size_t)(p - 2 - name) == length && strncmp(name, key, length) == 0)
            return p;
        p = skip_value(p);
        if (*p == ',')
            ++p;
    }
    return NULL;
}

/* The string at p with \" \\ \/ and \n undone, into out (capacity bytes); false when p is no string. */
static int read_string(const char* p, char* out, size_t capacity)
{
    if (p == NULL || *p != '"' || capacity == 0)
        return 0;
    size_t n = 0;
    for (++p; *p != '\0' && *p != '"'; ++p) {
        char c = *p;
        if (c == '\\' && p[1] != '\0') {
            ++p;
            c = *p == 'n' ? '\n' : *p;
        }
        if (n + 1 < capacity)
            out[n++] = c;
    }
    out[n] = '\0';
    return 1;
}

static int entry_is(const tp_instance* self, const char* key, const char* entry)
{
    char name[64];
    return read_string(member(self->payload, key), name, sizeof name) && strcmp(name, entry) == 0;
}

/* --- Entry behaviour. --- */

/* "throw_in" throws an int through the host's C++ runtime, which a host process always has loaded: the
   plug-in itself links no C++ library, and its frames unwind by their unwind tables. */
extern void* __cxa_allocate_exception(size_t size);
extern void __cxa_throw(void* object, void* type, void (*destructor)(void*));
extern char _ZTIi[];

static void throw_int(int value)
{
    int* thrown = (int*)__cxa_allocate_exception(sizeof(int));
    *thrown = value;
    __cxa_throw(thrown, _ZTIi, NULL);
}

static const char* const entry_names[] = {
    "qvx_create",
    "qvx_on_stop",
    "qvx_reset",
    "qvx_destroy",
    "qvx_on_wake",
    "qvx_on_provider_event",
    "qvx_on_provider_request",
    "qvx_runtime_controls_init",
    "qvx_runtime_controls_set_value",
    "qvx_runtime_controls_shutdown",
    "qvx_submit_message",
    "qz_remote_ui_init_v2",
    "qz_on_remote_ui_input_v2",
    "qz_on_remote_ui_state",
    "qz_remote_ui_shutdown",
    "qz_on_remote_ui_touch_v1",
    "qz_on_remote_ui_file_drop_v1",
    "qz_on_remote_ui_render_scale_v1",
};

static unsigned entry_index(const char* entry)
{
    unsigned i = 0;
    while (strcmp(entry_names[i], entry) != 0)
        ++i;
    return i;
}

static void journal(const tp_instance* self, const char* entry, const char* details)
{
    char path[4096];
    if (!read_string(member(self->payload, "journal"), path, sizeof path))
        return;
    FILE* file = fopen(path, "a");
    if (file == NULL)
        return;
    fprintf(file, "%s%s%s\n", entry, details[0] != '\0' ? " " : "", details);
    fclose(file);
}

/* The call's result: the n-th value of its results list, the last one once the list is used up, else 0. */
static int planned_result(const tp_instance* self, const char* entry, unsigned call)
{
    const char* p = member(member(self->payload, "results"), entry);
    if (p == NULL || *p != '[')
        return 0;
    int result = 0;
    ++p;
    for (unsigned i = 0; *p != '\0' && *p != ']' && i <= call; ++i) {
        result = atoi(p);
        p = skip_value(p);
        if (*p == ',')
            ++p;
    }
    return result;
}

static void pause_for(const tp_instance* self, const char* entry)
{
    const char* p = member(member(self->payload, "sleep_ms"), entry);
    if (p == NULL)
        return;
    long ms = atol(p);
    struct timespec delay = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&delay, NULL);
}

/* Journals the call, sleeps or aborts as planned and answers the planned result, writing the planned error
   text into the buffer when that result fails. */
static int enter(tp_instance* self, const char* entry, const char* details, uint32_t capacity, char* buffer)
{
    unsigned call = self->calls[entry_index(entry)]++;
    journal(self, entry, details);
    pause_for(self, entry);
    if (entry_is(self, "abort_in", entry))
        abort();
    if (entry_is(self, "throw_in", entry))
        throw_int(1);
    int result = planned_result(self, entry, call);
    if (result != 0 && buffer != NULL && capacity > 0)
        read_string(member(member(self->payload, "errors"), entry), buffer, capacity);
    return result;
}

static int enter_plain(void* instance, const char* entry)
{
    return enter((tp_instance*)instance, entry, "", 0, NULL);
}

/* --- The exports. --- */

static const qvx_plugin_descriptor_t descriptor = {
    TP_DESCRIPTOR_SIZE,
    TP_ABI_REVISION,
    "org.sorvane.test." TP_NAME,
    "sorvane_tests",
    TP_VERSION,
    TP_NAME,
    "A plug-in the hosted worker tests drive.",
    TP_DESCRIPTOR_CAPS,
};

TP_EXPORT const qvx_plugin_descriptor_t* qvx_get_plugin_descriptor(void)
{
    return &descriptor;
}

#ifndef TP_NO_CREATE
TP_EXPORT int qvx_create(const qvx_create_params_t* params, uint32_t error_capacity, char* error_buffer,
                         void** instance_out)
{
    tp_instance* self = (tp_instance*)calloc(1, sizeof(tp_instance));
    if (self == NULL)
        return 1;
    keep_live(self);
    self->payload = strdup(params->payload_json);
    self->host = params->host;
    char details[4096];
    snprintf(details, sizeof details, "session_id=%s package_id=%s family=%s", params->session_id,
             params->package_id, params->family);
    int result = enter(self, "qvx_create", details, error_capacity, error_buffer);
    if (result != 0) {
        forget_live(self);
        free_instance(self);
        return result;
    }
    *instance_out = self;
    return 0;
}
#endif

TP_EXPORT int qvx_on_stop(void* instance)
{
    return enter_plain(instance, "qvx_on_stop");
}

TP_EXPORT void qvx_reset(void* instance)
{
    enter_plain(instance, "qvx_reset");
}

TP_EXPORT void qvx_destroy(void* instance)
{
    tp_instance* self = (tp_instance*)instance;
    enter_plain(self, "qvx_destroy");
    forget_live(self);
    free_instance(self);
}

#if TP_EXPORT_CAPS & QVX_CAPABILITY_WAKE
TP_EXPORT int qvx_on_wake(void* instance, uint64_t cookie)
{
    char details[64];
    snprintf(details, sizeof details, "cookie=%llu", (unsigned long long)cookie);
    return enter((tp_instance*)instance, "qvx_on_wake", details, 0, NULL);
}
#endif

#if TP_EXPORT_CAPS & QVX_CAPABILITY_PROVIDER_SUBSCRIPTIONS_EVENTS
TP_EXPORT int qvx_on_provider_event(void* instance, const qvx_provider_delivered_event_t* event)
{
    (void)event;
    return enter_plain(instance, "qvx_on_provider_event");
}
#endif

#if TP_EXPORT_CAPS & QVX_CAPABILITY_PROVIDER_ACTIONS_STATES
static const char* or_null(const char* text)
{
    return text != NULL ? text : "(null)";
}

/* The caller context and request as the journal shows them; the kind is the u32 at offset 88. */
static void describe_provider_request(const qvx_provider_call_context_t* context,
                                      const qvx_provider_request_t* request, char* out, size_t capacity)
{
    uint32_t kind = 0;
    memcpy(&kind, (const char*)request + 88, sizeof kind);
    char extension[64] = "(null)";
    if (request->extension != NULL)
        snprintf(extension, sizeof extension, "%u/%u/%u", request->extension->struct_size,
                 request->extension->version, request->extension->deadline_policy);
    snprintf(out, capacity,
             "kind=%u size=%u ns=%s class=%s instance=%s name=%s payload=%.*s payload_size=%u deadline=%llu "
             "request_id=%s extension=%s lease=%llu lease_generation=%u context_size=%u caller=%s/%llu/%s/%s/%llu/%u",
             kind, request->struct_size, request->provider_namespace, request->provider_class,
             or_null(request->instance_id), request->name, (int)request->payload_size,
             (const char*)request->payload, request->payload_size,
             (unsigned long long)request->deadline_ns_from_now, or_null(request->request_id), extension,
             (unsigned long long)request->lease_handle, request->lease_generation, context->struct_size,
             or_null(context->caller_session_id), (unsigned long long)context->caller_worker_generation,
             or_null(context->caller_package_id), or_null(context->caller_family_id),
             (unsigned long long)context->caller_lease_handle, context->caller_lease_generation);
}

/* Fills the response from the payload's "provider_response": struct_size, host_code and the texts payload,
   message and error_code, each left as the host handed it when absent. */
static void fill_provider_response(tp_instance* self, qvx_provider_response_t* response)
{
    const char* planned = member(self->payload, "provider_response");
    if (planned == NULL)
        return;
    const char* p = member(planned, "struct_size");
    if (p != NULL)
        response->struct_size = (uint32_t)atoi(p);
    if ((p = member(planned, "host_code")) != NULL)
        response->host_code = (uint32_t)atoi(p);
    if (read_string(member(planned, "payload"), self->response_texts[0], sizeof self->response_texts[0])) {
        response->payload = (const unsigned char*)self->response_texts[0];
        response->payload_size = (uint32_t)strlen(self->response_texts[0]);
    }
    if (read_string(member(planned, "message"), self->response_texts[1], sizeof self->response_texts[1]))
        response->message = self->response_texts[1];
    if (read_string(member(planned, "error_code"), self->response_texts[2], sizeof self->response_texts[2]))
        response->error_code = self->response_texts[2];
}

TP_EXPORT int qvx_on_provider_request(void* instance, const qvx_provider_call_context_t* context,
                                      const qvx_provider_request_t* request,
                                      qvx_provider_response_t* response)
{
    tp_instance* self = (tp_instance*)instance;
    char details[1024];
    describe_provider_request(context, request, details, sizeof details);
    int result = enter(self, "qvx_on_provider_request", details, 0, NULL);
    fill_provider_response(self, response);
    return result;
}
#endif

#if TP_EXPORT_CAPS & QVX_CAPABILITY_RUNTIME_CONTROLS
TP_EXPORT void qvx_runtime_controls_init(void* instance)
{
    enter_plain(instance, "qvx_runtime_controls_init");
}

/* What the value record carries for its type, for the journal (nothing for a null record). */
static void describe_value(const qvx_runtime_control_value_t* value, char* out, size_t capacity)
{
    out[0] = '\0';
    if (value == NULL)
        return;
    int at = snprintf(out, capacity, "%s size=%u type=%u reserved=%u", value->name, value->struct_size,
                      value->type, value->reserved);
    char* rest = out + at;
    size_t room = capacity - (size_t)at;
    if (value->type == 1)
        snprintf(rest, room, " bool=%u", (unsigned)value->value.boolean);
    else if (value->type == 2)
        snprintf(rest, room, " integer=%lld", (long long)value->value.integer);
    else if (value->type == 3)
        snprintf(rest, room, " float=%g", value->value.floating);
    else if (value->type == 4)
        snprintf(rest, room, " text=%s", value->value.text);
    else if (value->type == 5)
        snprintf(rest, room, " choice_size=%u index=%d choice=%s", value->value.choice.struct_size,
                 value->value.choice.index, value->value.choice.text);
}

TP_EXPORT int qvx_runtime_controls_set_value(void* instance, const qvx_runtime_control_value_t* value,
                                             uint32_t error_capacity, char* error_buffer)
{
    char details[512];
    describe_value(value, details, sizeof details);
    return enter((tp_instance*)instance, "qvx_runtime_controls_set_value", details, error_capacity, error_buffer);
}

TP_EXPORT void qvx_runtime_controls_shutdown(void* instance)
{
    enter_plain(instance, "qvx_runtime_controls_shutdown");
}
#endif

#if TP_EXPORT_CAPS & QVX_CAPABILITY_WHOLE_MESSAGE_INPUT
/* A message "emit-json:PAYLOAD" emits one JSON worker event, "emit-binary:N:PAYLOAD" N binary events, each
   from source "tp", stream "main", index 3, time 1.5; the journal's "emit" line lists the results. */
static void emit_on_request(tp_instance* self, const char* text, uint32_t size)
{
    char results[256] = "";
    size_t at = 0;
    if (size > 10 && strncmp(text, "emit-json:", 10) == 0) {
        int result = self->host->emit_event_json(self->host->context, "tp", "main", 3, 1.5,
                                                 (const unsigned char*)text + 10, size - 10);
        snprintf(results, sizeof results, "json=%d", result);
    } else if (size > 12 && strncmp(text, "emit-binary:", 12) == 0) {
        char* rest = NULL;
        long count = strtol(text + 12, &rest, 10);
        if (rest == NULL || *rest != ':')
            return;
        ++rest;
        at = (size_t)snprintf(results, sizeof results, "binary=");
        for (long i = 0; i < count && at < sizeof results - 8; ++i) {
            int result = self->host->emit_event_binary(self->host->context, "tp", "main", 3, 1.5,
                                                       (const unsigned char*)rest,
                                                       (unsigned)(size - (uint32_t)(rest - text)));
            at += (size_t)snprintf(results + at, sizeof results - at, i == 0 ? "%d" : ",%d", result);
        }
    } else {
        return;
    }
    journal(self, "emit", results);
}

TP_EXPORT int qvx_submit_message(void* instance, const qvx_whole_message_t* message, uint32_t error_capacity,
                                 char* error_buffer)
{
    /* The journal shows the record's fields and whether the text is NUL-terminated past its size (nothing for
       a null record). */
    char details[512] = "";
    if (message != NULL)
        snprintf(details, sizeof details, "size=%u generation=%llu text_size=%u terminated=%d correlation=%s deadline=%llu",
             message->struct_size, (unsigned long long)message->generation, message->text_size,
             message->text[message->text_size] == '\0', message->correlation_id,
             (unsigned long long)message->deadline_unix_ms);
    int result = enter((tp_instance*)instance, "qvx_submit_message", details, error_capacity, error_buffer);
    if (message != NULL)
        emit_on_request((tp_instance*)instance, message->text, message->text_size);
    return result;
}
#endif

#if TP_EXPORT_CAPS & QVX_CAPABILITY_REMOTE_UI
/* One 64 x 64 frame: the top row red, the bottom row blue, the rest white. */
static void draw(tp_instance* self)
{
    const qz_remote_ui_surface_desc_t desc = {sizeof desc, 64, 64, 0};
    self->surface = self->ui->create_surface(self->ui->context, &desc);
    if (self->surface == NULL)
        return;
    int stride = 0;
    unsigned char* pixels =
        (unsigned char*)self->ui->begin_frame(self->ui->context, self->surface, 64, 64, &stride);
    if (pixels == NULL)
        return;
    for (int y = 0; y < 64; ++y) {
        uint32_t* row = (uint32_t*)(pixels + (size_t)y * (size_t)stride);
        for (int x = 0; x < 64; ++x)
            row[x] = y == 0 ? 0xffff0000u : y == 63 ? 0xff0000ffu : 0xffffffffu;
    }
    const int whole[1][4] = {{0, 0, 64, 64}};
    self->ui->end_frame(self->ui->context, self->surface, 1, whole, 0);
}

TP_EXPORT int qz_remote_ui_init_v2(void* instance, const qz_remote_ui_host_callbacks_t* callbacks,
                                   uint32_t error_capacity, char* error_buffer)
{
    tp_instance* self = (tp_instance*)instance;
    int result = enter(self, "qz_remote_ui_init_v2", "", error_capacity, error_buffer);
    if (result == 0 && callbacks != NULL) {
        self->ui = callbacks;
        if (member(self->payload, "no_draw") == NULL)
            draw(self);
    }
    return result;
}

/* The journal shows a payload's version, size and leading magic, and a state's kind and values. */
static int enter_payload(void* instance, const char* entry, const qz_remote_ui_payload_t* payload)
{
    char details[128];
    snprintf(details, sizeof details, "version=%u size=%u magic=%.4s", payload->version, payload->size,
             (const char*)payload->data);
    return enter((tp_instance*)instance, entry, details, 0, NULL);
}

static void enter_state(void* instance, const char* entry, const qz_remote_ui_state_t* state)
{
    char details[128];
    snprintf(details, sizeof details, "size=%u kind=%u width=%d height=%d value=%g flag=%u",
             state->struct_size, state->kind, state->width, state->height, state->value,
             (unsigned)state->flag);
    enter((tp_instance*)instance, entry, details, 0, NULL);
}

TP_EXPORT void qz_on_remote_ui_input_v2(void* instance, const qz_remote_ui_payload_t* payload)
{
    enter_payload(instance, "qz_on_remote_ui_input_v2", payload);
}

TP_EXPORT void qz_on_remote_ui_state(void* instance, const qz_remote_ui_state_t* state)
{
    enter_state(instance, "qz_on_remote_ui_state", state);
}

#ifdef TP_UI_EXTENSIONS
TP_EXPORT void qz_on_remote_ui_touch_v1(void* instance, const qz_remote_ui_payload_t* payload)
{
    enter_payload(instance, "qz_on_remote_ui_touch_v1", payload);
}

TP_EXPORT int qz_on_remote_ui_file_drop_v1(void* instance, const qz_remote_ui_payload_t* payload)
{
    return enter_payload(instance, "qz_on_remote_ui_file_drop_v1", payload);
}

TP_EXPORT void qz_on_remote_ui_render_scale_v1(void* instance, const qz_remote_ui_state_t* state)
{
    enter_state(instance, "qz_on_remote_ui_render_scale_v1", state);
}
#endif

TP_EXPORT void qz_remote_ui_shutdown(void* instance)
{
    tp_instance* self = (tp_instance*)instance;
    enter_plain(self, "qz_remote_ui_shutdown");
    if (self->surface != NULL)
        self->ui->destroy_surface(self->ui->context, self->surface);
    self->surface = NULL;
}
#endif
