#pragma once

#include "core/LocalizationAssetFile.h"

#include <cstddef>
#include <vector>

// Lists the embedded catalogues so the localisation code finds them without naming them.
namespace localization_assets
{

using Getter = File* (*)();

class Registry
{
public:
    size_t Count() const { return m_Getters.size(); }
    // Calls the getter at the index; null past the end.
    File* At(size_t index) const;
    void Add(Getter getter) { m_Getters.push_back(getter); }

private:
    std::vector<Getter> m_Getters;
};

// Appends a getter; false, adding nothing, for a null one.
bool RegisterAsset(Getter getter);
Registry& GetRegistry();

} // namespace localization_assets
