/* The plugin node of bench_plugin: "Bench.Add", a step (In -> Out) writing A + B to Result. */
#include <string.h>

#include "plugins/VeskPluginApi.h"

/* Adds two numbers read through the host's context and keeps nothing between calls. The host gets
   a table of callbacks from the exported function, and the registration callback hands over the
   static descriptor and operations that lead here. */
static bool Add(void* instance, const ExecContext* context)
{
    (void)instance;
    const double a = context->get_input_double(context, "A");
    const double b = context->get_input_double(context, "B");
    context->set_output_double(context, "Result", a + b);
    return true;
}

/* The pin names must match the strings Add reads and writes. */
static const PinDescriptor kPins[] = {{"In", "execution", 0, 1, NULL},
                                      {"Out", "execution", 1, 1, NULL},
                                      {"A", "number", 0, 0, NULL},
                                      {"B", "number", 0, 0, NULL},
                                      {"Result", "number", 1, 0, NULL}};
/* The 5 is the number of rows in kPins and must change with them. */
static const NodeDescriptor kAdd = {"Add", "Bench", "Bench.Add", kPins, 5, 0, NULL, NULL};
static const NodeOps kOps = {NULL, NULL, {NULL}, Add, NULL, NULL, NULL, NULL};

static bool OnLoad(const HostServices* host)
{
    (void)host;
    return true;
}

static void OnRegister(const NodeRegistryAPI* registry, const LuauRegistryAPI* luau)
{
    (void)luau;
    registry->register_node(&kAdd, &kOps);
}

static NodePluginAPI g_Api;

__attribute__((visibility("default"))) const NodePluginAPI* NodePlugin_GetAPI(void)
{
    /* Clearing first leaves the callbacks not set below null. */
    memset(&g_Api, 0, sizeof g_Api);
    g_Api.on_load = OnLoad;
    g_Api.on_register = OnRegister;
    return &g_Api;
}
