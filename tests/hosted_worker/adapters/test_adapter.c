/* One test worker family adapter, its variant chosen by definitions: TA_ABI_REVISION,
   TA_NO_SET_RUNTIME_CONTROL (one required entry left out) and TA_REMOTE_UI (the remote-UI entry points; with
   "draw=1" in the script it makes a surface when it gets the callbacks). The worker text of the load is its
   script, "op=result[:text];…", giving each operation's result and the text it writes; ta_journal() lists the
   calls.
 */

#include "qvx/plugin/qvx_worker_family_adapter.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Keeps the entry points visible to symbol lookup even when the library is built with hidden
   visibility. */
#define TA_EXPORT __attribute__((visibility("default")))

#ifndef TA_ABI_REVISION
/* Builds that do not define a revision report the header's own, so they match a host built from
   the same header. */
#define TA_ABI_REVISION QVX_WORKER_FAMILY_ADAPTER_ABI_REVISION
#endif

/* The state is static, hence shared by all instances of one loaded library; create starts it over. */
static char script[4096];
static char journal[8192];
static qvx_worker_family_event_callbacks_t event_callbacks;

/* Puts a space after each entry, so create followed by load reads "create load ". */
static void note(const char* entry)
{
    strncat(journal, entry, sizeof journal - strlen(journal) - 2);
    strcat(journal, " ");
}

/* The planned result of the operation, its text written into the buffer; 0 and nothing when unplanned. */
static int planned(const char* operation, uint32_t capacity, char* buffer)
{
    size_t length = strlen(operation);
    /* Walks the steps from left to right, and the first match wins. With "load=3:busy;stop=1",
       asking for "load" copies "busy" and returns 3, while "stop" returns 1 and leaves the buffer
       alone. */
    for (const char* p = script; *p != '\0';) {
        const char* end = strchr(p, ';');
        if (end == NULL)
            end = p + strlen(p);
        /* The length test comes first so that p[length] lies inside this step. Requiring '=' there
           keeps a name from matching a longer one that starts with it. */
        if ((size_t)(end - p) > length && strncmp(p, operation, length) == 0 && p[length] == '=') {
            /* The search ends with this step, so a colon in a later step is not taken for this
               one's text. */
            const char* text = memchr(p, ':', (size_t)(end - p));
            if (text != NULL && capacity > 0) {
                size_t n = (size_t)(end - text - 1);
                /* Text that does not fit is cut to leave room for the NUL. */
                if (n >= capacity)
                    n = capacity - 1;
                memcpy(buffer, text + 1, n);
                buffer[n] = '\0';
            }
            /* atoi stops at the ':' or ';' behind the number. */
            return atoi(p + length + 1);
        }
        /* Without a ';' this lands on the final NUL and ends the loop. */
        p = *end == ';' ? end + 1 : end;
    }
    return 0;
}

/* Returns the live buffer, not a copy: later calls add to it and the next create empties it. */
TA_EXPORT const char* ta_journal(void)
{
    return journal;
}

TA_EXPORT uint32_t qvx_worker_family_adapter_abi_revision(void)
{
    return TA_ABI_REVISION;
}

TA_EXPORT int qvx_worker_family_adapter_create(uint64_t* instance_out, uint32_t error_capacity,
                                               char* error_buffer)
{
    (void)error_capacity;
    (void)error_buffer;
    /* An empty script makes the operations before a load return 0. */
    journal[0] = '\0';
    script[0] = '\0';
    note("create");
    *instance_out = 42;
    return 0;
}

TA_EXPORT void qvx_worker_family_adapter_destroy(uint64_t instance)
{
    (void)instance;
    /* The journal is kept, so it can still be read after the instance is destroyed. */
    note("destroy");
}

TA_EXPORT int qvx_worker_family_adapter_load(uint64_t instance, const char* worker,
                                             const char* load_config_json, uint64_t session_id,
                                             uint64_t generation, bool enable_recovery, uint32_t capacity,
                                             char* buffer)
{
    (void)instance;
    (void)load_config_json;
    (void)session_id;
    (void)generation;
    (void)enable_recovery;
    /* Copied before planned() runs, so a load can plan its own result. Text beyond 4095 characters
       is cut off. */
    snprintf(script, sizeof script, "%s", worker);
    note("load");
    return planned("load", capacity, buffer);
}

TA_EXPORT int qvx_worker_family_adapter_start(uint64_t instance, const char* start_envelope_json,
                                              uint32_t capacity, char* buffer)
{
    (void)instance;
    (void)start_envelope_json;
    note("start");
    return planned("start", capacity, buffer);
}

TA_EXPORT int qvx_worker_family_adapter_stop(uint64_t instance, uint32_t capacity, char* buffer)
{
    (void)instance;
    note("stop");
    return planned("stop", capacity, buffer);
}

TA_EXPORT int qvx_worker_family_adapter_unload(uint64_t instance, uint32_t capacity, char* buffer)
{
    (void)instance;
    note("unload");
    return planned("unload", capacity, buffer);
}

#ifndef TA_NO_SET_RUNTIME_CONTROL
TA_EXPORT int qvx_worker_family_adapter_set_runtime_control(uint64_t instance,
                                                            const qvx_runtime_control_value_t* value,
                                                            uint32_t capacity, char* buffer)
{
    (void)instance;
    (void)value;
    note("set_runtime_control");
    return planned("set_runtime_control", capacity, buffer);
}
#endif

TA_EXPORT int qvx_worker_family_adapter_set_event_callbacks(
    uint64_t instance, const qvx_worker_family_event_callbacks_t* callbacks, uint32_t capacity, char* buffer)
{
    (void)instance;
    /* Null takes the callbacks away. It has its own journal entry and returns 0 without asking the
       script. */
    if (callbacks == NULL) {
        note("set_event_callbacks(null)");
        memset(&event_callbacks, 0, sizeof event_callbacks);
        return 0;
    }
    note("set_event_callbacks");
    /* The struct is copied, so the caller's need not outlive the call; this happens even if the
       script plans a failure. */
    event_callbacks = *callbacks;
    return planned("set_event_callbacks", capacity, buffer);
}

#ifdef TA_REMOTE_UI
TA_EXPORT int qvx_worker_family_adapter_set_ui_callbacks(uint64_t instance,
                                                         const qz_remote_ui_host_callbacks_t* callbacks,
                                                         uint32_t capacity, char* buffer)
{
    (void)instance;
    if (callbacks == NULL) {
        note("set_ui_callbacks(null)");
        return 0;
    }
    note("set_ui_callbacks");
    /* planned() needs a buffer, but the text of a draw step is of no interest. */
    char ignored[8];
    if (planned("draw", sizeof ignored, ignored) == 1) {
        /* The first member carries the size of the struct itself. */
        const qz_remote_ui_surface_desc_t desc = {sizeof desc, 16, 16, 0};
        /* The callback is used during this call and not stored; the journal tells whether it
           returned a surface. */
        note(callbacks->create_surface(callbacks->context, &desc) != NULL ? "surface" : "no_surface");
    }
    return planned("set_ui_callbacks", capacity, buffer);
}

TA_EXPORT void qvx_worker_family_adapter_dispatch_remote_ui_input_v2(uint64_t instance,
                                                                     const qz_remote_ui_payload_t* input)
{
    (void)instance;
    /* Writes down the version found in the payload, so a test can tell which form reached this
       entry point. */
    note(input->version == 2 ? "input_v2" : "input_other");
}

TA_EXPORT void qvx_worker_family_adapter_dispatch_remote_ui_state(uint64_t instance,
                                                                  const qz_remote_ui_state_t* state)
{
    (void)instance;
    /* Room for "state_", the ten digits of the largest 32-bit number and the NUL. */
    char entry[32];
    snprintf(entry, sizeof entry, "state_%u", state->kind);
    note(entry);
}
#endif
