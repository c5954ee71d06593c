// libgit2 speaks GSSAPI only for Kerberos ("Negotiate") logins to HTTP remotes, which few flows
// use, yet linking the library loads it and six more of its own at every start of the program.
// These definitions stand in for the eight calls libgit2 makes: the first call opens the system's
// GSSAPI library and the calls go through to it; where it cannot be opened, each call fails as
// GSSAPI itself fails without Kerberos, and libgit2 reports that the login is not possible.
#include <dlfcn.h>

#include <cstddef>
#include <cstdint>

extern "C"
{
    // The GSSAPI C types, as the system header declares them.
    typedef uint32_t OM_uint32;
    typedef struct gss_OID_desc_struct
    {
        OM_uint32 length;
        void* elements;
    } gss_OID_desc, *gss_OID;
    typedef struct gss_OID_set_desc_struct
    {
        size_t count;
        gss_OID elements;
    } * gss_OID_set;
    typedef struct gss_buffer_desc_struct
    {
        size_t length;
        void* value;
    } * gss_buffer_t;
    typedef struct gss_name_struct* gss_name_t;
    typedef struct gss_cred_id_struct* gss_cred_id_t;
    typedef struct gss_ctx_id_struct* gss_ctx_id_t;
    typedef struct gss_channel_bindings_struct* gss_channel_bindings_t;
}

namespace
{
constexpr OM_uint32 kFailure = 13u << 16; // GSS_S_FAILURE

// 1.2.840.113554.1.2.1.4, the host-based service name type; the library compares it by value.
char kHostBasedServiceBytes[] = "\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04";
gss_OID_desc kHostBasedService = {10, kHostBasedServiceBytes};

void* Library()
{
    static void* const handle = dlopen("libgssapi_krb5.so.2", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

template <typename Function>
Function Resolve(const char* name)
{
    void* handle = Library();
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

OM_uint32 Unavailable(OM_uint32* minorStatus)
{
    if (minorStatus)
        *minorStatus = 0;
    return kFailure;
}
} // namespace

// Each stand-in resolves its function once and passes its arguments through unchanged.
#define VESK_GSSAPI_CALL(name, parameters, arguments)                                                                  \
    extern "C" OM_uint32 name parameters                                                                               \
    {                                                                                                                  \
        using Function = OM_uint32(*) parameters;                                                                      \
        static const Function real = Resolve<Function>(#name);                                                         \
        return real ? real arguments : Unavailable(minorStatus);                                                       \
    }

extern "C"
{
    gss_OID GSS_C_NT_HOSTBASED_SERVICE = &kHostBasedService;
}

VESK_GSSAPI_CALL(gss_init_sec_context,
                 (OM_uint32 * minorStatus, gss_cred_id_t credential, gss_ctx_id_t* context, gss_name_t target,
                  gss_OID mechanism, OM_uint32 flags, OM_uint32 time, gss_channel_bindings_t bindings,
                  gss_buffer_t inputToken, gss_OID* actualMechanism, gss_buffer_t outputToken, OM_uint32* returnedFlags,
                  OM_uint32* timeReceived),
                 (minorStatus, credential, context, target, mechanism, flags, time, bindings, inputToken,
                  actualMechanism, outputToken, returnedFlags, timeReceived))
VESK_GSSAPI_CALL(gss_delete_sec_context, (OM_uint32 * minorStatus, gss_ctx_id_t* context, gss_buffer_t outputToken),
                 (minorStatus, context, outputToken))
VESK_GSSAPI_CALL(gss_display_status,
                 (OM_uint32 * minorStatus, OM_uint32 status, int statusType, gss_OID mechanism,
                  OM_uint32* messageContext, gss_buffer_t text),
                 (minorStatus, status, statusType, mechanism, messageContext, text))
VESK_GSSAPI_CALL(gss_import_name,
                 (OM_uint32 * minorStatus, gss_buffer_t nameBuffer, gss_OID nameType, gss_name_t* name),
                 (minorStatus, nameBuffer, nameType, name))
VESK_GSSAPI_CALL(gss_indicate_mechs, (OM_uint32 * minorStatus, gss_OID_set* mechanisms), (minorStatus, mechanisms))
VESK_GSSAPI_CALL(gss_release_buffer, (OM_uint32 * minorStatus, gss_buffer_t buffer), (minorStatus, buffer))
VESK_GSSAPI_CALL(gss_release_name, (OM_uint32 * minorStatus, gss_name_t* name), (minorStatus, name))
VESK_GSSAPI_CALL(gss_release_oid_set, (OM_uint32 * minorStatus, gss_OID_set* set), (minorStatus, set))
