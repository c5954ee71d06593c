/*
 * Turns colour components into integers, refusing NaN before the clamp because converting it to an
 * integer is undefined; fractions are cut, so 12.9 gives 12.
 */
#include "engine/NodeLoader.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

std::vector<int32_t> NodeLoader::ColorFromComponents(const std::vector<double>& components)
{
    if (components.size() != 3)
        return NodeDefinition().color;
    std::vector<int32_t> color;
    for (double component : components)
    {
        if (std::isnan(component))
            return NodeDefinition().color;
        color.push_back(static_cast<int32_t>(std::clamp(component, 0.0, 255.0)));
    }
    return color;
}
