/* An example native plugin for VESK Interface: one node type, "Greeter.Greet", that turns a name
 * into a greeting, and a setting for the greeting's first word. Build it with the project (it
 * lands in the plugins directory beside the program) or on its own:
 *   cc -shared -fPIC -fvisibility=hidden -I<source>/src -o greeter.so greeter.c
 * and put greeter.so beside its plugin.json in <plugins>/greeter/. */
#include <stdio.h>
#include <string.h>

#include "plugins/VeskPluginApi.h"

static const HostServices* g_Host;
static char g_Salutation[64] = "Hello";

/* Settings arrive as JSON text, for instance {"salutation":"Ciao"}. */
static void OnSettingsChanged(const char* json)
{
    if (!g_Host || !json || !g_Host->json_is_valid(json))
        return;
    const char* salutation = g_Host->json_get_value(json, "salutation");
    if (salutation[0])
        snprintf(g_Salutation, sizeof g_Salutation, "%s", salutation);
}

static bool Greet(void* instance, const ExecContext* context)
{
    (void)instance;
    const char* name = context->get_input(context, "Name");
    if (!name[0])
    {
        context->set_error(context, "Greeter.Greet: Name is empty");
        context->set_output_bool(context, "Success", false);
        return false;
    }
    char greeting[512];
    snprintf(greeting, sizeof greeting, "%s, %s!", g_Salutation, name);
    context->set_output(context, "Greeting", greeting);
    context->set_output_int(context, "Length", (int64_t)strlen(greeting));
    context->set_output_bool(context, "Success", true);
    return true;
}

static const PinDescriptor kGreetPins[] = {
    {"In", "execution", 0, 1, NULL},    {"Out", "execution", 1, 1, NULL},  {"Name", "string", 0, 0, NULL},
    {"Greeting", "string", 1, 0, NULL}, {"Length", "integer", 1, 0, NULL}, {"Success", "boolean", 1, 0, NULL},
};
static const int32_t kGreetColor[] = {90, 160, 110};
static const NodeDescriptor kGreet = {
    "Greet", "Examples", "Greeter.Greet", kGreetPins, sizeof kGreetPins / sizeof kGreetPins[0], 0, kGreetColor, NULL};
static const NodeOps kGreetOps = {NULL, NULL, {NULL}, Greet, NULL, NULL, NULL, NULL};

static bool OnLoad(const HostServices* host)
{
    g_Host = host;
    host->log(1, "greeter loaded");
    return true;
}

static void OnRegister(const NodeRegistryAPI* registry, const LuauRegistryAPI* luau)
{
    (void)luau;
    registry->register_node(&kGreet, &kGreetOps);
}

static const PluginSettingsSchema kSchema = {
    "{\"type\":\"object\",\"properties\":{\"salutation\":{\"type\":\"string\",\"title\":\"Salutation\"}}}",
    "{\"salutation\":\"Hello\"}"};

static const PluginSettingsSchema* GetSettingsSchema(void) { return &kSchema; }

static NodePluginAPI g_Api;

__attribute__((visibility("default"))) const NodePluginAPI* NodePlugin_GetAPI(void)
{
    memset(&g_Api, 0, sizeof g_Api);
    g_Api.on_load = OnLoad;
    g_Api.on_register = OnRegister;
    g_Api.get_settings_schema = GetSettingsSchema;
    g_Api.on_settings_changed = OnSettingsChanged;
    return &g_Api;
}
