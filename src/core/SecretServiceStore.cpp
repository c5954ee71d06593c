/*
 * Looks up, stores and clears keyring entries through libsecret functions that are found at run
 * time. Each operation first fetches one shared table of function pointers, filled on first use,
 * and gives up before any library call unless the table is complete. Entries are matched by a
 * single static schema and its "name" attribute, and errors go through one helper that copies the
 * message and frees the GError.
 */
#include "core/SecretServiceStore.h"

#include <cstdlib>
#include <mutex>

#include <libsecret/secret.h>

#include "core/OnDemandLibrary.h"

namespace
{
// libsecret is opened when a store is first wanted, not linked: a headless run never loads it or
// the GLib stack under it, and a machine without it falls back to the file store.
struct SecretServiceLibrary
{
    // decltype takes just the type from the header and calls nothing, so these members create no
    // link-time need for the library.
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_free) freePassword = nullptr;
    decltype(&g_error_free) freeError = nullptr;
    std::string loadError;

    // All or nothing: a table with even one pointer missing counts as not loaded, so callers test
    // this once and then use any member.
    bool Loaded() const { return lookup && store && clear && freePassword && freeError; }
};

// The static is initialised once, even with several threads arriving together. A failed load is
// kept as well, so it is not tried again while the process lives.
const SecretServiceLibrary& SecretServiceApi()
{
    static const SecretServiceLibrary library = [] {
        SecretServiceLibrary loaded;
        // Never closed: GLib keeps threads and type registrations that outlive any unload.
        OnDemandLibrary libsecret("libsecret-1.so.0", "libsecret");
        libsecret.Take("secret_password_lookup_sync", loaded.lookup);
        libsecret.Take("secret_password_store_sync", loaded.store);
        libsecret.Take("secret_password_clear_sync", loaded.clear);
        libsecret.Take("secret_password_free", loaded.freePassword);
        libsecret.Take("g_error_free", loaded.freeError);
        loaded.loadError = libsecret.Error();
        return loaded;
    }();
    return library;
}

// The schema is static because callers get a pointer to it. Value initialisation leaves the other
// attribute slots null, which ends the list after "name". With SECRET_SCHEMA_NONE the schema's own
// name takes part in matching, so changing it would hide entries stored earlier.
const SecretSchema* VeskSecretSchema()
{
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.vesk.Interface.Secret";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = "name";
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &schema;
}

// Takes over a GError: its message, then frees it.
std::string TakeErrorText(GError* error)
{
    // No error gives an empty text, which Set and Erase rely on to recognise it.
    if (!error)
        return {};
    std::string text = error->message ? error->message : "unknown error";
    // Needs a loaded table, so callers check Loaded() before they make a call that can produce an
    // error.
    SecretServiceApi().freeError(error);
    return text;
}
} // namespace

bool SecretServiceStore::IsAvailable(std::string* reason)
{
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus)
    {
        if (reason)
            *reason = "no session bus";
        return false;
    }
    const SecretServiceLibrary& api = SecretServiceApi();
    if (!api.Loaded())
    {
        if (reason)
            *reason = api.loadError;
        return false;
    }
    // A look-up answers whether a keyring serves the bus; a missing entry is no error.
    GError* error = nullptr;
    // The attributes are passed as name and value pairs, and the last nullptr ends them.
    gchar* found = api.lookup(VeskSecretSchema(), nullptr, &error, "name", "availability-probe", nullptr);
    if (found)
        api.freePassword(found);
    if (error)
    {
        const std::string text = TakeErrorText(error);
        if (reason)
            *reason = text;
        return false;
    }
    return true;
}

std::optional<std::string> SecretServiceStore::Get(const std::string& name)
{
    const SecretServiceLibrary& api = SecretServiceApi();
    if (!api.Loaded())
        return std::nullopt;
    GError* error = nullptr;
    gchar* found = api.lookup(VeskSecretSchema(), nullptr, &error, "name", name.c_str(), nullptr);
    // Called to free the error; its text is dropped, so a failed look-up gives nothing, just like
    // a missing entry.
    TakeErrorText(error);
    if (!found)
        return std::nullopt;
    std::string value = found;
    api.freePassword(found);
    return value;
}

bool SecretServiceStore::Set(const std::string& name, const std::string& value, std::string* error)
{
    const SecretServiceLibrary& api = SecretServiceApi();
    if (!api.Loaded())
    {
        if (error)
            *error = api.loadError;
        return false;
    }
    GError* failure = nullptr;
    const std::string label = "VESK Interface: " + name;
    // The attribute identifies the entry and the label is only for display. Storing under the same
    // name again replaces the value.
    const gboolean stored = api.store(VeskSecretSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                      nullptr, &failure, "name", name.c_str(), nullptr);
    const std::string text = TakeErrorText(failure);
    if (!stored && error)
        *error = text.empty() ? "the Secret Service refused the entry" : text;
    return stored;
}

bool SecretServiceStore::Erase(const std::string& name, std::string* error)
{
    const SecretServiceLibrary& api = SecretServiceApi();
    if (!api.Loaded())
    {
        if (error)
            *error = api.loadError;
        return false;
    }
    GError* failure = nullptr;
    // The returned flag is left aside because it is also false when nothing matched. Erasing an
    // absent name thus sets no error, leaves the text empty and returns true.
    api.clear(VeskSecretSchema(), nullptr, &failure, "name", name.c_str(), nullptr);
    const std::string text = TakeErrorText(failure);
    if (!text.empty() && error)
        *error = text;
    return text.empty();
}
