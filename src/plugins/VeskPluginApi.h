/* The binary interface between VESK Interface and its native plugins. Usable from C and C++.
 *
 * A plugin is a shared library ("<name>.so") beside a plugin.json manifest in its own directory
 * under the plugins directory. It exports one entry function (by default NodePlugin_GetAPI) that
 * returns its NodePluginAPI table; everything else crosses the boundary through the tables below.
 * Every table is a plain C structure with natural alignment on x86-64; the layout is fixed and
 * checked at the end of this file. Texts are NUL-terminated bytes; text the host returns stays
 * owned by the host (see each entry), buffers the host allocates are released through the
 * table's free functions. */
#ifndef VESK_PLUGIN_API_H
#define VESK_PLUGIN_API_H

#include <stddef.h>
#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
/* C linkage lets C and C++ plugins agree on the function types declared below. */
extern "C"
{
#endif

    /* Only pointers to the state cross this interface, so a declaration is enough and no Lua
       header is needed. */
    struct lua_State;
    /* Follows the Lua convention: the returned int is the number of results the function left on
       the stack. */
    typedef int (*VeskLuaCFunction)(struct lua_State* state);

/* PluginManager.h has its own constant with this value, kHostPluginApiVersion; a change to one
   calls for a look at the other. */
#define VESK_PLUGIN_API_VERSION 1
/* Tested as a bit, so flags of 3 still mean an event node. */
#define VESK_NODE_FLAG_EVENT 1u

    /* C function pointers carry no state, so the callbacks take a userData pointer through which a
       plugin reaches its own data. */
    typedef void (*HostJobFn)(void* userData);
    typedef void (*HostJobDoneFn)(void* userData, bool success);
    typedef void (*HostTimerFn)(void* userData);

    /* Each row has its own count, so rows of one table may differ in length. */
    typedef struct HostCsvRow
    {
        char** cells;
        uint32_t cell_count;
    } HostCsvRow;

    typedef struct HostCsvData
    {
        HostCsvRow* rows;
        uint32_t row_count;
    } HostCsvData;

    /* Logging levels of `log`: 0 debug, 1 info, 2 warn, 3 error. */
    typedef struct HostServices
    {
        /* Four bytes of padding follow, which puts the first function pointer at offset 8. */
        uint32_t version;
        void (*log)(int level, const char* message);
        /* Variadic: the compiler does not convert arguments to what the format expects, and a
           float arrives as a double. */
        void (*logf)(int level, const char* format, ...);
        /* The returned id is what is_job_done and cancel_job take. */
        uint64_t (*submit_job)(HostJobFn job, void* userData, HostJobDoneFn done);
        bool (*is_job_done)(uint64_t jobId);
        void (*cancel_job)(uint64_t jobId);
        const char* (*get_plugin_data_dir)(const char* pluginId);
        const char* (*get_cache_dir)(void);
        const char* (*get_flows_dir)(void);
        bool (*has_capability)(const char* name);
        /* Blocks from alloc go back through free of this table, not the plugin's own C library,
           which may use another heap. */
        void* (*alloc)(size_t size);
        void (*free)(void* block);
        uint64_t (*add_timer)(uint32_t intervalMs, HostTimerFn callback, void* userData);
        void (*remove_timer)(uint64_t timerId);
        const char* (*json_get_value)(const char* json, const char* path);
        char* (*json_pretty)(const char* json);
        bool (*json_is_valid)(const char* text);
        /* The rows, their cells and the table form one result, handed back whole through csv_free. */
        HostCsvData* (*csv_parse)(const char* text, char delimiter);
        void (*csv_free)(HostCsvData* table);
        /* Takes the table as const, so writing it leaves it with the caller, who still has to
           release it. */
        char* (*csv_write)(const HostCsvData* table, char delimiter);
        const char* (*ini_get)(const char* ini, const char* section, const char* key);
        char* (*ini_set)(const char* ini, const char* section, const char* key, const char* value);
        /* The number of entries comes back through an int, while free_string_array takes a
           uint32_t, so the caller converts between them. */
        char** (*ini_get_sections)(const char* ini, int* count);
        char** (*ini_get_keys)(const char* ini, const char* section, int* count);
        void (*free_string_array)(char** strings, uint32_t count);
        /* A failed lookup yields the same empty text as an empty value, so the has_ entry is what
           tells an unset name from an empty one. Unlike the flow and app groups below, this pair
           has no set or remove. */
        const char* (*get_env)(const char* name);
        bool (*has_env)(const char* name);
        const char* (*get_flow_env)(const char* name);
        bool (*has_flow_env)(const char* name);
        void (*set_flow_env)(const char* name, const char* value);
        bool (*remove_flow_env)(const char* name);
        const char* (*get_app_env)(const char* name);
        bool (*has_app_env)(const char* name);
        void (*set_app_env)(const char* name, const char* value);
        bool (*remove_app_env)(const char* name);
        const char* (*get_plugin_settings)(const char* pluginId);
        /* The last entry, number 35, sits at 8 + 8 * 35 = 288 and ends at 296, the size checked
           below. Adding, removing or reordering entries breaks the layout plugins were built with. */
        const char* (*get_app_setting)(const char* name);
    } HostServices;

/* Values of PinDescriptor.is_execution besides a plain data pin: an execution pin, and a data pin
   whose value is a secret (a key, a password): masked in the editor, kept out of logs, records and
   the outputs saved with the flow. */
#define VESK_PIN_EXECUTION 1u
/* A value of its own and not a flag to combine with VESK_PIN_EXECUTION: the host compares for
   equality, so 3 is read as a plain data pin. */
#define VESK_PIN_SECRET_DATA 2u

    /* The host takes a null name or type as empty text. */
    typedef struct PinDescriptor
    {
        const char* name;
        const char* type;
        uint32_t direction;    /* 0 input, anything else output */
        uint32_t is_execution; /* VESK_PIN_EXECUTION, VESK_PIN_SECRET_DATA, anything else data pin */
        /* Not read when the host builds a definition; it holds the last eight bytes of the fixed
           32, which matters because pins are passed as an array. */
        void* reserved;
    } PinDescriptor;

    typedef struct NodeDescriptor
    {
        const char* name;
        const char* category; /* null: "Plugin" */
        /* Becomes the type of the node definition, while name is the definition's name; null is
           taken as empty text. */
        const char* unique_name;
        /* May be null, in which case pin_count is ignored. */
        const PinDescriptor* pins;
        uint32_t pin_count;
        uint32_t flags;       /* VESK_NODE_FLAG_EVENT: an event node */
        /* When set, it must point to at least three values, since the host reads indexes 0 to 2. */
        const int32_t* color; /* red, green, blue; null keeps the default */
        /* Null leaves the definition's icon at its default. */
        const char* icon;
    } NodeDescriptor;

    /* Declared ahead of the structure so that its own function pointers can take a pointer to it,
       in C as well as C++. */
    typedef struct ExecContext ExecContext;

    /* Text returned by a getter stays valid until the same pin or property is read again or the
 * callback returns (for a listening context: until stop_listening returns). */
    struct ExecContext
    {
        /* Every function takes the context it was read from as its first argument, because a C
           table has no object of its own; plugins pass back the pointer they were given. */
        const char* (*get_input)(const ExecContext* context, const char* name);
        int64_t (*get_input_int)(const ExecContext* context, const char* name);
        double (*get_input_double)(const ExecContext* context, const char* name);
        bool (*get_input_bool)(const ExecContext* context, const char* name);
        const char* (*get_input_json)(const ExecContext* context, const char* name);
        void (*set_output)(const ExecContext* context, const char* name, const char* value);
        void (*set_output_int)(const ExecContext* context, const char* name, int64_t value);
        void (*set_output_double)(const ExecContext* context, const char* name, double value);
        void (*set_output_bool)(const ExecContext* context, const char* name, bool value);
        void (*set_output_json)(const ExecContext* context, const char* name, const char* json);
        const char* (*get_property)(const ExecContext* context, const char* name);
        void (*set_error)(const ExecContext* context, const char* message);
        void (*trigger_output)(const ExecContext* context, const char* pin);
        const HostServices* (*get_host_services)(const ExecContext* context);
        void* host_data; /* the host's object behind the table; plugins leave it alone */
    };

    /* The host keeps a pointer to this table and not a copy, so it must outlive the registered
       node type. Entries may be null: without execute a run fails, without start_listening
       listening reports false, and the other hooks are skipped. */
    typedef struct NodeOps
    {
        /* Called once per node of a flow, on first use. Null is accepted and is then what execute
           and the other context callbacks receive as instance. */
        void* (*create_instance)(void);
        /* Not called for a null instance. */
        void (*destroy_instance)(void* instance);
        /* Four unused slots covering offsets 16 to 47, which keep execute at 48. */
        void* reserved[4];
        /* The result decides whether the run counts as successful. A C++ exception is caught by
           the host and turned into a failed run with an error text. */
        bool (*execute)(void* instance, const ExecContext* context);
        void (*on_pre_execute)(void* instance, const ExecContext* context);
        void (*on_post_execute)(void* instance, const ExecContext* context, bool success);
        /* The context may be kept after returning only by a node flagged as an event node; for
           other nodes it ends with this call. */
        bool (*start_listening)(void* instance, const ExecContext* context);
        /* Runs for every non-null instance of the node type, including those created by a run that
           never started listening, so it must cope with having nothing to stop. It may wait for
           the plugin's own thread. */
        void (*stop_listening)(void* instance);
    } NodeOps;

    typedef struct NodeRegistryAPI
    {
        uint64_t (*register_pin_type)(const char* name);
        /* The returned handle is what unregister_node takes. */
        uint64_t (*register_node)(const NodeDescriptor* descriptor, const NodeOps* ops);
        void (*unregister_node)(uint64_t handle);
        uint64_t (*get_pin_type_id)(const char* name);
    } NodeRegistryAPI;

    typedef struct LuauRegistryAPI
    {
        struct lua_State* (*create_state)(const char* pluginName);
        void (*register_global_function)(struct lua_State* state, const char* name, VeskLuaCFunction function);
        /* functionNames and functions are parallel arrays: entry i of one belongs to entry i of
           the other, and count holds for both. */
        void (*register_library)(struct lua_State* state, const char* libraryName, const char* const* functionNames,
                                 const VeskLuaCFunction* functions, uint32_t count);
        void (*apply_sandbox_policy)(struct lua_State* state, const char* policy);
    } LuauRegistryAPI;

    /* Stays owned by the plugin. The host reads it after get_settings_schema has returned, so it
       must not live on that function's stack. */
    typedef struct PluginSettingsSchema
    {
        const char* schema_json;
        /* Used only when the plugin's directory has no settings.json; the host copies the text. */
        const char* defaults_json; /* may be null */
    } PluginSettingsSchema;

    /* Slots are found by position, so the reserved ones must stay even though they carry nothing. */
    typedef struct NodePluginAPI
    {
        /* Six pointers of eight bytes, which put on_load at offset 48. */
        void* reserved0[6];
        bool (*on_load)(const HostServices* host);
        void (*on_register)(const NodeRegistryAPI* registry, const LuauRegistryAPI* luau);
        void (*on_unload)(void);
        void (*on_tick)(float deltaSeconds);
        void (*on_flow_loaded)(const char* flowId);
        /* Slot 11, after six reserved slots and five functions: offset 8 * 11 = 88. */
        void* reserved11;
        /* May be null for a plugin without a schema. An exception marks the plugin faulted, which
           also ends the delivery of settings to it. */
        const PluginSettingsSchema* (*get_settings_schema)(void);
        /* May be null. The text is lent for the call, so a plugin that needs it later copies it.
           It can be called again whenever settings are applied. */
        void (*on_settings_changed)(const char* settingsJson);
    } NodePluginAPI;

    /* The signature of the exported entry function. The host works through the returned pointer,
       so the table should be static data of the plugin. */
    typedef const NodePluginAPI* (*NodePluginGetApiFn)(void);

#ifdef __cplusplus
} /* extern "C" */
/* C++ and C11 spell the compile-time check differently; one name lets the checks below serve both. */
#define VESK_PLUGIN_STATIC_ASSERT static_assert
#else
#define VESK_PLUGIN_STATIC_ASSERT _Static_assert
#endif

/* The layout every plugin was built against. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(void*) == 8, "plugins are 64-bit");
/* bool appears in returns, parameters and callbacks on both sides, so both must agree on its size. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(bool) == 1, "bool is one byte");
/* Host services: the version, then entry n at offset 8 + 8n. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(HostServices) == 296, "HostServices size");
/* The offsets are checked one by one besides the size, because swapping two pointers would leave
   the size unchanged. */
VESK_PLUGIN_STATIC_ASSERT(offsetof(HostServices, version) == 0, "HostServices.version");
/* For submit_job, number 2, this demands offset 8 + 8 * 2 = 24. The entry's name is also turned
   into text, so a failed check says which one moved. */
#define VESK_HOST_ENTRY_AT(entry, n)                                                                                   \
    VESK_PLUGIN_STATIC_ASSERT(offsetof(HostServices, entry) == 8 + 8 * (n), "HostServices." #entry)
/* The numbers follow the order of the structure from 0 without gaps; a new entry needs its line
   here and a new total size above. */
VESK_HOST_ENTRY_AT(log, 0);
VESK_HOST_ENTRY_AT(logf, 1);
VESK_HOST_ENTRY_AT(submit_job, 2);
VESK_HOST_ENTRY_AT(is_job_done, 3);
VESK_HOST_ENTRY_AT(cancel_job, 4);
VESK_HOST_ENTRY_AT(get_plugin_data_dir, 5);
VESK_HOST_ENTRY_AT(get_cache_dir, 6);
VESK_HOST_ENTRY_AT(get_flows_dir, 7);
VESK_HOST_ENTRY_AT(has_capability, 8);
VESK_HOST_ENTRY_AT(alloc, 9);
VESK_HOST_ENTRY_AT(free, 10);
VESK_HOST_ENTRY_AT(add_timer, 11);
VESK_HOST_ENTRY_AT(remove_timer, 12);
VESK_HOST_ENTRY_AT(json_get_value, 13);
VESK_HOST_ENTRY_AT(json_pretty, 14);
VESK_HOST_ENTRY_AT(json_is_valid, 15);
VESK_HOST_ENTRY_AT(csv_parse, 16);
VESK_HOST_ENTRY_AT(csv_free, 17);
VESK_HOST_ENTRY_AT(csv_write, 18);
VESK_HOST_ENTRY_AT(ini_get, 19);
VESK_HOST_ENTRY_AT(ini_set, 20);
VESK_HOST_ENTRY_AT(ini_get_sections, 21);
VESK_HOST_ENTRY_AT(ini_get_keys, 22);
VESK_HOST_ENTRY_AT(free_string_array, 23);
VESK_HOST_ENTRY_AT(get_env, 24);
VESK_HOST_ENTRY_AT(has_env, 25);
VESK_HOST_ENTRY_AT(get_flow_env, 26);
VESK_HOST_ENTRY_AT(has_flow_env, 27);
VESK_HOST_ENTRY_AT(set_flow_env, 28);
VESK_HOST_ENTRY_AT(remove_flow_env, 29);
VESK_HOST_ENTRY_AT(get_app_env, 30);
VESK_HOST_ENTRY_AT(has_app_env, 31);
VESK_HOST_ENTRY_AT(set_app_env, 32);
VESK_HOST_ENTRY_AT(remove_app_env, 33);
VESK_HOST_ENTRY_AT(get_plugin_settings, 34);
VESK_HOST_ENTRY_AT(get_app_setting, 35);
#undef VESK_HOST_ENTRY_AT
/* An eight-byte pointer and a four-byte count make 12, padded to 16 so that the pointers of array
   elements stay aligned. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(HostCsvData) == 16 && offsetof(HostCsvData, rows) == 0 &&
                              offsetof(HostCsvData, row_count) == 8,
                          "HostCsvData");
VESK_PLUGIN_STATIC_ASSERT(sizeof(HostCsvRow) == 16 && offsetof(HostCsvRow, cells) == 0 &&
                              offsetof(HostCsvRow, cell_count) == 8,
                          "HostCsvRow");
/* 8 + 8 for the texts, 4 + 4 for the two numbers and 8 for the reserved pointer; the two numbers
   share one slot, so there is no padding. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(PinDescriptor) == 32, "PinDescriptor size");
VESK_PLUGIN_STATIC_ASSERT(offsetof(PinDescriptor, name) == 0 && offsetof(PinDescriptor, type) == 8 &&
                              offsetof(PinDescriptor, direction) == 16 && offsetof(PinDescriptor, is_execution) == 20 &&
                              offsetof(PinDescriptor, reserved) == 24,
                          "PinDescriptor fields");
/* Four pointers take 32 bytes, pin_count and flags share the next eight, and color and icon bring
   the total to 56. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(NodeDescriptor) == 56, "NodeDescriptor size");
VESK_PLUGIN_STATIC_ASSERT(offsetof(NodeDescriptor, name) == 0 && offsetof(NodeDescriptor, category) == 8 &&
                              offsetof(NodeDescriptor, unique_name) == 16 && offsetof(NodeDescriptor, pins) == 24 &&
                              offsetof(NodeDescriptor, pin_count) == 32 && offsetof(NodeDescriptor, flags) == 36 &&
                              offsetof(NodeDescriptor, color) == 40 && offsetof(NodeDescriptor, icon) == 48,
                          "NodeDescriptor fields");
/* The execution context: entry n at offset 8n, then host_data. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(ExecContext) == 120, "ExecContext size");
/* No version field comes first here, so entry 0 starts at offset 0, unlike in HostServices. */
#define VESK_CONTEXT_ENTRY_AT(entry, n)                                                                                \
    VESK_PLUGIN_STATIC_ASSERT(offsetof(ExecContext, entry) == 8 * (n), "ExecContext." #entry)
VESK_CONTEXT_ENTRY_AT(get_input, 0);
VESK_CONTEXT_ENTRY_AT(get_input_int, 1);
VESK_CONTEXT_ENTRY_AT(get_input_double, 2);
VESK_CONTEXT_ENTRY_AT(get_input_bool, 3);
VESK_CONTEXT_ENTRY_AT(get_input_json, 4);
VESK_CONTEXT_ENTRY_AT(set_output, 5);
VESK_CONTEXT_ENTRY_AT(set_output_int, 6);
VESK_CONTEXT_ENTRY_AT(set_output_double, 7);
VESK_CONTEXT_ENTRY_AT(set_output_bool, 8);
VESK_CONTEXT_ENTRY_AT(set_output_json, 9);
VESK_CONTEXT_ENTRY_AT(get_property, 10);
VESK_CONTEXT_ENTRY_AT(set_error, 11);
VESK_CONTEXT_ENTRY_AT(trigger_output, 12);
VESK_CONTEXT_ENTRY_AT(get_host_services, 13);
/* After 14 functions, so at 8 * 14 = 112; its eight bytes complete the 120. */
VESK_CONTEXT_ENTRY_AT(host_data, 14);
#undef VESK_CONTEXT_ENTRY_AT
/* Eleven slots of eight bytes: two for the instance, four reserved, five callbacks. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(NodeOps) == 88, "NodeOps size");
VESK_PLUGIN_STATIC_ASSERT(offsetof(NodeOps, destroy_instance) == 8 && offsetof(NodeOps, reserved) == 16 &&
                              offsetof(NodeOps, execute) == 48 && offsetof(NodeOps, on_pre_execute) == 56 &&
                              offsetof(NodeOps, on_post_execute) == 64 && offsetof(NodeOps, start_listening) == 72 &&
                              offsetof(NodeOps, stop_listening) == 80,
                          "NodeOps fields");
/* The first member needs no check of its own, since a structure's first member is at offset 0 by
   the language's rules. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(NodeRegistryAPI) == 32 && offsetof(NodeRegistryAPI, register_node) == 8 &&
                              offsetof(NodeRegistryAPI, unregister_node) == 16 &&
                              offsetof(NodeRegistryAPI, get_pin_type_id) == 24,
                          "NodeRegistryAPI");
VESK_PLUGIN_STATIC_ASSERT(sizeof(LuauRegistryAPI) == 32 && offsetof(LuauRegistryAPI, register_global_function) == 8 &&
                              offsetof(LuauRegistryAPI, register_library) == 16 &&
                              offsetof(LuauRegistryAPI, apply_sandbox_policy) == 24,
                          "LuauRegistryAPI");
VESK_PLUGIN_STATIC_ASSERT(sizeof(PluginSettingsSchema) == 16 && offsetof(PluginSettingsSchema, schema_json) == 0 &&
                              offsetof(PluginSettingsSchema, defaults_json) == 8,
                          "PluginSettingsSchema");
/* Fourteen slots of eight bytes, seven of them reserved. */
VESK_PLUGIN_STATIC_ASSERT(sizeof(NodePluginAPI) == 112, "NodePluginAPI size");
VESK_PLUGIN_STATIC_ASSERT(offsetof(NodePluginAPI, reserved0) == 0 && offsetof(NodePluginAPI, on_load) == 48 &&
                              offsetof(NodePluginAPI, on_register) == 56 && offsetof(NodePluginAPI, on_unload) == 64 &&
                              offsetof(NodePluginAPI, on_tick) == 72 && offsetof(NodePluginAPI, on_flow_loaded) == 80 &&
                              offsetof(NodePluginAPI, reserved11) == 88 &&
                              offsetof(NodePluginAPI, get_settings_schema) == 96 &&
                              offsetof(NodePluginAPI, on_settings_changed) == 104,
                          "NodePluginAPI fields");

#endif /* VESK_PLUGIN_API_H */
