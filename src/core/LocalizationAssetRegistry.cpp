#include "core/LocalizationAssetRegistry.h"

#include "core/En_USPoFile.h"
#include "core/It_ITPoFile.h"

namespace localization_assets
{

File* Registry::At(size_t index) const
{
    if (index >= m_Getters.size())
        return nullptr;
    return m_Getters[index]();
}

bool RegisterAsset(Getter getter)
{
    if (getter == nullptr)
        return false;
    GetRegistry().Add(getter);
    return true;
}

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

// Entered before main, English first. They sit in this file so that any program using the
// registry links them in from the static library.
static const bool s_EnUsRegistered = RegisterAsset(&GetEn_USPoFile);
static const bool s_ItItRegistered = RegisterAsset(&GetIt_ITPoFile);

} // namespace localization_assets
