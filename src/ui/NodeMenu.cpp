// The node menu side panel and its node palette.
#include "ui/NodeMenu.h"

#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/TextCase.h"
#include "engine/NodeRegistry.h"
#include "ui/NodeEditorLog.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>

namespace
{
using Definitions = std::vector<std::shared_ptr<const NodeDefinition>>;

// Keeps the definitions whose lower-cased display name contains filterKey, in the order they came
// in. Only the name is lowered here, so the caller must pass a key that is already lower case:
// "add" finds "Add Numbers", while "Add" would find nothing. An empty key keeps them all.
Definitions MatchingDefinitions(const Definitions& definitions, const std::string& filterKey)
{
    Definitions kept;
    for (const auto& definition : definitions)
        if (filterKey.empty() || ToLowerAscii(definition->name).find(filterKey) != std::string::npos)
            kept.push_back(definition);
    return kept;
}

// One palette entry: a line that can be dragged onto the canvas as a "NODE_TYPE" payload.
void RenderEntry(const NodeDefinition& definition)
{
    Logger& log = Logger::Instance();
    const std::string& name = definition.name;
    const std::string& type = definition.type;
    // The line shows the display name, which two node types may share. Scoping by type id keeps
    // their ImGui ids apart, so a click or drag reaches the right one.
    ImGui::PushID(type.c_str());
    if (ImGui::Selectable(name.c_str(), false, 0, ImVec2(0.0f, 0.0f)))
        log.Info("NodeMenuPanel: Node selected: " + name + " (type: " + type + ")");
    // The drag source attaches to the item drawn last, so nothing may be drawn between the
    // Selectable and this call. It returns true only while this entry is being dragged, and
    // EndDragDropSource belongs to that case alone.
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_None))
    {
        // The body runs in every frame of a drag, so the level is asked once and the messages are
        // not even built when debug logging is off.
        const bool debug = NodeEditor::LogEnabled(LogLevelDebug);
        if (debug)
        {
            log.Debug("NodeMenuPanel: BeginDragDropSource() returned true for: " + name + " (type: " + type + ")");
            log.Debug("NodeMenuPanel: Setting drag-drop payload: type='NODE_TYPE', data='" + type +
                      "', size=" + std::to_string(type.size() + 1));
        }
        // ImGui copies the bytes, so the payload does not depend on the definition staying alive.
        // The extra byte is the terminating NUL: type "add" is sent as 4 bytes and can be read as
        // a C string.
        ImGui::SetDragDropPayload("NODE_TYPE", type.c_str(), type.size() + 1);
        char preview[256];
        // The translation serves as the format string and must keep exactly one %s. A long name is
        // cut so that the text and its NUL fit in 256 bytes.
        std::snprintf(preview, sizeof(preview), LocalizationManager::Instance().TranslateCStr("Create %s"),
                      name.c_str());
        ImGui::TextUnformatted(preview);
        if (debug)
        {
            if (const ImGuiPayload* payload = ImGui::GetDragDropPayload())
                log.Debug(std::string("NodeMenuPanel: Payload is active, DataType=") + payload->DataType +
                          ", DataSize=" + std::to_string(payload->DataSize));
        }
        ImGui::EndDragDropSource();
        if (debug)
            log.Debug("NodeMenuPanel: EndDragDropSource() called");
    }
    ImGui::PopID();
}
} // namespace

void NodeMenu::Render(float width)
{
    const ImGuiIO& io = ImGui::GetIO();
    // One frame height is the height of the main menu bar. With a display 720 high and a bar of
    // 20, the panel starts at y 20 and is 700 tall.
    const float menuHeight = ImGui::GetFrameHeight();
    ImGui::SetNextWindowPos(ImVec2(0.0f, menuHeight), ImGuiCond_Always, ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(width, io.DisplaySize.y - menuHeight), ImGuiCond_Always);
    // End and EndChild must be called whatever Begin and BeginChild return, so they stand outside
    // the ifs. EndTabBar and EndTabItem are the opposite and are called only after a true result.
    if (ImGui::Begin("Node Menu", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                         ImGuiWindowFlags_NoCollapse))
    {
        // Measured before the first child is drawn, so that both shares come from the same total;
        // read later, it would give only what the tabs left over.
        const float height = ImGui::GetContentRegionAvail().y;
        LocalizationManager& texts = LocalizationManager::Instance();
        if (ImGui::BeginChild("NodeMenuTabsArea", ImVec2(0.0f, 0.7f * height), ImGuiChildFlags_None,
                              ImGuiWindowFlags_NoScrollbar))
        {
            if (ImGui::BeginTabBar("NodeMenuTabs", ImGuiTabBarFlags_None))
            {
                if (ImGui::BeginTabItem(texts.TranslateCStr("Nodes")))
                {
                    RenderNodeMenuPanel();
                    ImGui::EndTabItem();
                }
                if (ImGui::BeginTabItem(texts.TranslateCStr("History")))
                {
                    RenderExecutionHistoryPanel();
                    ImGui::EndTabItem();
                }
                ImGui::EndTabBar();
            }
        }
        ImGui::EndChild();
        ImGui::Separator();
        if (ImGui::BeginChild("NodeInfo", ImVec2(0.0f, 0.3f * height), ImGuiChildFlags_None))
            RenderNodeInfoPanel();
        ImGui::EndChild();
    }
    ImGui::End();
}

void NodeMenu::RenderNodeMenuPanel()
{
    if (!m_Registry)
        return;
    LocalizationManager& texts = LocalizationManager::Instance();
    ImGui::TextUnformatted(texts.TranslateCStr("Filter:"));
    ImGui::SameLine();
    // A negative width ends the field 120 pixels before the right edge, which leaves room for the
    // button on the same line.
    ImGui::SetNextItemWidth(-120.0f);
    ImGui::InputText("##NodeMenuFilter", m_FilterBuffer, sizeof(m_FilterBuffer));
    ImGui::SameLine();
    // The flip comes before the headers are drawn, so they take the new state in the same frame.
    if (ImGui::Button(texts.TranslateCStr(m_ExpandAll ? "Collapse All" : "Expand All")))
        m_ExpandAll = !m_ExpandAll;
    ImGui::Separator();

    // A zero size takes all the remaining space. The list scrolls inside this child, so the filter
    // row above it stays in place.
    if (ImGui::BeginChild("NodeList", ImVec2(0.0f, 0.0f), ImGuiChildFlags_None))
    {
        // The groups are built anew in each frame, so a typed character filters the list at once.
        // The temporary vector lives until the loop ends, and its shared pointers hold the
        // definitions meanwhile.
        for (const PaletteGroup& group : BuildPaletteGroups(*m_Registry, m_FilterBuffer))
        {
            ImGui::SetNextItemOpen(m_ExpandAll, ImGuiCond_Always);
            if (ImGui::CollapsingHeader(group.label.c_str(), ImGuiTreeNodeFlags_DefaultOpen))
            {
                ImGui::Indent();
                for (const auto& definition : group.entries)
                    RenderEntry(*definition);
                ImGui::Unindent();
            }
        }
    }
    ImGui::EndChild();
}

// Draws nothing and keeps no state, so the grouping can be checked without a window. For the
// categories "Text", "" and "Math" the sort gives "", "Math", "Text"; the empty one is only noted,
// and its entries follow last under their own header. Entries are not sorted here: their order is
// the registry's.
std::vector<PaletteGroup> NodeMenu::BuildPaletteGroups(const NodeRegistry& registry, const std::string& filter)
{
    const std::string filterKey = ToLowerAscii(filter);
    std::vector<std::string> categories = registry.GetCategories();
    std::sort(categories.begin(), categories.end());

    std::vector<PaletteGroup> groups;
    // Named and uncategorized groups both pass through here, so the filter and the dropping of
    // empty headers work the same for both.
    auto add = [&](std::string label, const Definitions& definitions) {
        Definitions entries = MatchingDefinitions(definitions, filterKey);
        if (!entries.empty())
            groups.push_back(PaletteGroup{std::move(label), std::move(entries)});
    };
    // The empty name sorts first, so it is remembered here rather than added in the loop, which
    // would put its header on top.
    bool hasUncategorized = false;
    for (const std::string& category : categories)
    {
        if (category.empty())
            hasUncategorized = true;
        else
            add(category, registry.GetNodeDefinitionsByCategory(category));
    }
    if (hasUncategorized)
    {
        Definitions uncategorized;
        for (const auto& definition : registry.GetAllNodeDefinitions())
            if (definition->category.empty())
                uncategorized.push_back(definition);
        add(LocalizationManager::Instance().Translate("Uncategorized"), uncategorized);
    }
    return groups;
}
