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

std::string NodeLoader::ReadBoundedText(std::istream& in)
{
    std::string content;
    char buffer[65536];
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0)
    {
        content.append(buffer, static_cast<size_t>(in.gcount()));
        if (content.size() > kMaxFileBytes)
            throw std::length_error("file is larger than " + std::to_string(kMaxFileBytes) + " bytes");
    }
    if (in.bad())
        throw std::runtime_error("read failed");
    return content;
}
