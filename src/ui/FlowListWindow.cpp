/*
 * Scans the flows directory into a sorted list and draws it with a create form, a filter and
 * buttons for the chosen flow. SetDirectory and the Refresh button rebuild the list through
 * RefreshFlowList, which asks ReadFlowName for a name and falls back to the directory name.
 * Drawing then filters that list in memory. Open, create, delete and show-location requests made
 * while drawing wait in m_Request; the end of RenderContent clears the form and selection, then
 * posts the one left there.
 */
#include "ui/FlowListWindow.h"

#include "core/JsonNesting.h"
#include "core/LocalizationManager.h"
#include "core/Logger.h"
#include "core/RegularFile.h"
#include "core/TextCase.h"
#include "engine/Flow.h"
#include "engine/FlowStore.h"
#include "ui/CommandQueue.h"
#include "ui/TextBuffer.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace
{
// Throttles the drawing's debug lines to one call in 60, across every list.
int g_RenderContentCalls = 0;

bool IsIdCharacter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

const ImVec4 kWarningColour(1.0f, 0.5f, 0.0f, 1.0f);
const ImVec4 kErrorColour(1.0f, 0.3f, 0.3f, 1.0f);

// Finds the top-level "name" of a flow.json as the text is lexed, building nothing, and stops
// there: the list shows a name, and a large flow's nodes and links would cost far more to build.
// Keys are written in byte order, so "name" comes after "executionHistory", "links" and "metadata".
struct FlowNameReader : JsonSaxTypes
{
    // Number of objects and arrays now open; 1 means directly inside the top-level object.
    int depth = 0;
    // The last key read was the top-level "name", so the next value must be its string.
    bool nameNext = false;
    // The name was read; it may still be an empty string.
    bool found = false;
    bool finished = false; // the document is no object, or its name was read
    std::string name;
    // Empty unless the text is malformed, nested too deeply or has a "name" that is no string;
    // ReadFlowName logs it as an error, while a plain missing name is only a debug line.
    std::string error;

    // Common end of the callbacks for values that cannot be the name. Returning false makes
    // sax_parse stop, which is how the reader ends early both on errors and on success.
    bool Value(const char* kind)
    {
        if (nameNext)
        {
            error = std::string("[json.exception.type_error.302] type must be string, but is ") + kind;
            return false;
        }
        if (depth == 0)
            finished = true; // a scalar document has no name
        return depth != 0;
    }
    bool null() { return Value("null"); }
    bool boolean(bool) { return Value("boolean"); }
    bool number_integer(number_integer_t) { return Value("number"); }
    bool number_unsigned(number_unsigned_t) { return Value("number"); }
    bool number_float(number_float_t, const string_t&) { return Value("number"); }
    bool binary(binary_t&) { return Value("binary"); }
    bool string(string_t& text)
    {
        if (!nameNext)
            return Value("string");
        name = std::move(text);
        found = finished = true;
        return false;
    }
    // Objects and arrays are counted here. An object or array given as the name goes to Value for
    // the type error, so {"name": []} fails with "but is array".
    bool Open(const char* kind)
    {
        if (nameNext || (depth == 0 && std::string_view(kind) == "array"))
        {
            if (nameNext)
                return Value(kind);
            finished = true; // an array document has no name
            return false;
        }
        // Counted before the check, so exactly kMaxJsonNesting open levels are accepted and the
        // next one ends the parse.
        if (++depth > kMaxJsonNesting)
        {
            error = JsonNestingError(kMaxJsonNesting).what();
            return false;
        }
        return true;
    }
    bool start_object(std::size_t) { return Open("object"); }
    bool start_array(std::size_t) { return Open("array"); }
    bool end_object() { return Close(); }
    bool end_array() { return Close(); }
    bool Close()
    {
        // Without this step, keys following a nested value would seem nested too. In
        // {"links":[{"name":"x"}],"name":"y"} the first "name" is met at depth 3 and passed over;
        // the two closes and the array's end bring depth back to 1, where "y" is taken.
        --depth;
        return true;
    }
    bool key(string_t& text)
    {
        // Set afresh for each key. It needs no reset after a value, because whatever follows the
        // top-level "name" ends the parse.
        nameNext = depth == 1 && text == "name";
        return true;
    }
    // The parser hands malformed text to this callback instead of throwing; the catch in
    // ReadFlowName covers exceptions thrown on other ways.
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e)
    {
        error = e.what();
        return false;
    }
};
} // namespace

// Scans at once, so the list belongs to the new directory on return. The create form, filter and
// error are left as they are.
void FlowListWindow::SetDirectory(const std::string& directory)
{
    m_FlowsDirectory = directory;
    Logger::Instance().Info("Flow list directory set to " + directory);
    RefreshFlowList();
}

// Works byte by byte: "My Flow 2!" becomes "my-flow-2", and two spaces in a row give two dashes.
std::string FlowListWindow::IdFromName(const std::string& name)
{
    std::string id;
    for (char c : ToLowerAscii(name))
    {
        if (c == ' ')
            c = '-';
        // The bytes of a non-ASCII UTF-8 character all lie above 127 and fail every range, so such
        // a character vanishes whole instead of leaving a broken part.
        if (IsIdCharacter(static_cast<unsigned char>(c)))
            id += c;
    }
    return id;
}

std::string FlowListWindow::GenerateFlowIdFromName(const std::string& name)
{
    std::string id = IdFromName(name);
    // A name such as "!!!" leaves nothing over, and the form then proposes "newflow".
    return id.empty() ? "newflow" : id;
}

bool FlowListWindow::IsValidNewFlowId(const std::string& id) { return FlowStore::IsValidNewId(id); }

std::string FlowListWindow::ReadFlowName(const std::string& path)
{
    Logger& logger = Logger::Instance();
    std::string text;
    std::string reason;
    // A flow.json larger than any flow file is not one; neither is a FIFO or a device.
    if (!ReadRegularFile(path, Flow::kMaxFileBytes, text, &reason))
    {
        logger.Debug("Failed to open flow.json: " + path);
        return "";
    }
    FlowNameReader reader;
    try
    {
        // The result is ignored because it is false both for a found name and for a failure; the
        // reader's fields tell them apart. Text after the name is not parsed, so {"name":"A",
        // followed by garbage still yields "A".
        nlohmann::json::sax_parse(text.begin(), text.end(), &reader);
    }
    catch (const std::exception& e)
    {
        reader.error = e.what();
    }
    if (reader.found)
    {
        logger.Debug("Loaded flow name '" + reader.name + "' from " + path);
        return reader.name;
    }
    if (!reader.error.empty())
        logger.Error("Failed to load flow name from JSON: " + path + " - " + reader.error);
    else
        logger.Debug("No 'name' field found in " + path);
    return "";
}

// Answers from the last scan, not from the disk, and compares ids byte for byte. Directories
// without a flow.json are not in the list and so not known here.
bool FlowListWindow::HasFlow(const std::string& id) const
{
    return std::any_of(m_Flows.begin(), m_Flows.end(), [&](const FlowListEntry& entry) { return entry.id == id; });
}

// Rebuilds m_Flows from nothing; when the directory is absent or cannot be examined, the list
// stays empty.
void FlowListWindow::RefreshFlowList()
{
    Logger& logger = Logger::Instance();
    logger.Info("RefreshFlowList called, directory: " + m_FlowsDirectory);
    m_Flows.clear();
    // The index points into the old list and would mark another flow after the rebuild.
    m_SelectedIndex = -1;

    std::error_code ec;
    const bool exists = fs::exists(m_FlowsDirectory, ec);
    if (ec)
    {
        // Not absent but unreadable (access denied, say): reported like a failed scan.
        logger.Error("Failed to enumerate flows: " + ec.message());
        return;
    }
    if (!exists)
    {
        logger.Warn("Flows directory not found: " + m_FlowsDirectory);
        return;
    }
    logger.Debug("Flows directory exists, scanning...");

    int seen = 0;
    int found = 0;
    std::error_code scanError;
    FlowStore(m_FlowsDirectory)
        .Scan(
            [&](const FlowStore::ScanEntry& entry) {
                ++seen;
                const std::string& fileName = entry.id;
                if (entry.error)
                {
                    scanError = entry.error;
                    return false;
                }
                logger.Info("Found entry #" + std::to_string(seen) + ": " + fileName +
                            " (type: " + (entry.isDirectory ? "directory" : "file") + ")");
                if (!entry.isDirectory)
                {
                    logger.Info("Skipping non-directory entry: " + fileName);
                    return true;
                }
                logger.Info("Checking directory: " + fileName);
                logger.Info("Looking for flow.json at: " + entry.file);
                logger.Info(std::string("flow.json exists: ") + (entry.hasFlowFile ? "yes" : "no"));
                if (!entry.hasFlowFile)
                {
                    logger.Info("Skipping directory without flow.json: " + fileName);
                    return true;
                }
                logger.Info("Found flow.json for: " + fileName);
                std::string name = ReadFlowName(entry.file);
                // Covers an unreadable file, a missing name and an empty one alike, so a flow is
                // listed even when its flow.json is damaged.
                if (name.empty())
                {
                    name = fileName;
                    logger.Info("Using directory name as flow name: " + fileName);
                }
                // Directory "my-flow" with the name "My Flow" shows as "my-flow/ ~ My Flow -
                // my-flow".
                FlowListEntry flow{fileName, name, fileName + "/ ~ " + name + " - " + fileName};
                logger.Info("Adding flow: " + flow.displayText);
                m_Flows.push_back(std::move(flow));
                ++found;
                return true;
            },
            ec);
    // An error does not discard the flows added before it; they are still sorted and shown. The
    // error carried by an entry takes precedence over the one from Scan.
    if (scanError || ec)
        logger.Error("Failed to enumerate flows: " + (scanError ? scanError : ec).message());
    logger.Info("Scanned " + std::to_string(seen) + " entries, found " + std::to_string(found) + " flows");

    std::sort(m_Flows.begin(), m_Flows.end(),
              [](const FlowListEntry& a, const FlowListEntry& b) { return a.id < b.id; });
    for (const FlowListEntry& entry : m_Flows)
        logger.Debug("Added display item: " + entry.displayText);
    logger.Info("Flow list refreshed, total flows: " + std::to_string(m_Flows.size()));
}

void FlowListWindow::Reset()
{
    m_Request.reset();
    m_Error.clear();
    m_ShowCreateErrors = false;
    m_NewFlowName[0] = '\0';
    m_NewFlowId[0] = '\0';
    m_IdEdited = false;
    m_SelectedFlowId.clear();
    m_SelectedIndex = -1;
}

// Keeps one request at a time: a later call in the same frame replaces the earlier. The source is
// filled in when RenderContent posts it.
void FlowListWindow::Request(CommandId id, const std::string& flowId, const std::string& name)
{
    Command command;
    command.id = id;
    command.target = flowId;
    command.name = name;
    m_Request = std::move(command);
}

void FlowListWindow::RenderWindow(CommandQueue& commands, CommandSource source)
{
    // Measured before Begin, since afterwards these calls would describe the new window. The
    // content region is relative to the window's corner, hence the added position.
    const ImVec2 position = ImGui::GetWindowPos();
    const ImVec2 min = ImGui::GetWindowContentRegionMin();
    const ImVec2 max = ImGui::GetWindowContentRegionMax();
    ImGui::SetNextWindowPos(ImVec2(position.x + min.x, position.y + min.y));
    // At least 280 wide, even if that reaches beyond the window below: a region of 200 still gives
    // 280.
    ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 280.0f), max.y - min.y));
    if (ImGui::Begin("Flow List", nullptr,
                     ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse))
        RenderContent(commands, source);
    // ImGui requires End after Begin even when Begin returned false.
    ImGui::End();
}

void FlowListWindow::RenderContent(CommandQueue& commands, CommandSource source)
{
    Logger& logger = Logger::Instance();
    const bool throttled = ++g_RenderContentCalls % 60 == 0;
    if (throttled)
        logger.Debug("RenderContent called, total flows: " + std::to_string(m_Flows.size()));

    if (ImGui::Button(Tr("Refresh")))
    {
        logger.Info("Refresh button clicked");
        RefreshFlowList();
    }
    if (!m_Error.empty())
        ImGui::TextColored(kErrorColour, "%s", m_Error.c_str());
    ImGui::Separator();

    if (!m_OpenFlowName.empty())
    {
        // The Flow Manager was opened from the editor: the open flow is a click away.
        const std::string back = std::string(Tr("Back to Flow")) + ": " + m_OpenFlowName + "##BackToFlow";
        // Posted directly rather than through Request, so going back does not by itself clear the
        // typed name, the selection or the error.
        if (ImGui::Button(back.c_str(), ImVec2(-1, 0)))
            commands.Post(CommandId::ShowEditor, source);
        ImGui::Separator();
    }

    ImGui::TextUnformatted(Tr("Name:"));
    ImGui::InputText("##NewFlowName", m_NewFlowName, kFieldSize);
    ImGui::TextUnformatted(Tr("Flow ID:"));
    // Edited by the user, the id is theirs; emptied, it follows the name again.
    if (ImGui::InputText("##NewFlowId", m_NewFlowId, kFieldSize))
        m_IdEdited = m_NewFlowId[0] != '\0';
    // Refers to the item drawn last, so it must directly follow the id field. While the user is
    // still in an emptied field, the proposal is held back and does not refill it under the
    // cursor.
    const bool idActive = ImGui::IsItemActive();

    // The id follows the typed name until the user edits the id.
    if (!idActive && !m_IdEdited)
        CopyToBuffer(m_NewFlowId, m_NewFlowName[0] != '\0' ? GenerateFlowIdFromName(m_NewFlowName) : std::string());
    // Capitals are turned to lower case before the checks, so typing "MyFlow" is accepted as
    // "myflow".
    const std::string lowered = ToLowerAscii(m_NewFlowId);
    if (lowered != m_NewFlowId)
        CopyToBuffer(m_NewFlowId, lowered);

    const bool nameGiven = m_NewFlowName[0] != '\0';
    const bool idValid = IsValidNewFlowId(m_NewFlowId);
    const bool valid = nameGiven && idValid;
    // An existing flow is never replaced by a new, empty one.
    const bool taken = idValid && HasFlow(m_NewFlowId);
    // An untouched form, with both fields empty, shows no complaint.
    m_ShowCreateErrors = !valid && (nameGiven || m_NewFlowId[0] != '\0');
    if (m_ShowCreateErrors)
    {
        if (!nameGiven)
            ImGui::TextColored(kWarningColour, "%s", Tr("Name is required"));
        if (!idValid)
            ImGui::TextColored(kWarningColour, "%s",
                               Tr("Flow ID: lowercase, no spaces, only letters, numbers, - or _"));
    }
    if (taken)
        ImGui::TextColored(kWarningColour, "%s", Tr("A flow with this ID already exists."));

    ImGui::Spacing();
    ImGui::BeginDisabled(!valid || taken);
    if (ImGui::Button(Tr("Create Flow"), ImVec2(-1, 0)) && valid && !taken)
    {
        Request(CommandId::CreateFlow, m_NewFlowId, m_NewFlowName);
        m_ShowCreateErrors = false;
    }
    ImGui::EndDisabled();

    ImGui::Separator();
    ImGui::TextUnformatted(Tr("Filter:"));
    ImGui::InputText("##FlowListFilter", m_FilterBuffer, kFieldSize);
    ImGui::Separator();

    const std::string filter = ToLowerAscii(m_FilterBuffer);
    // Pointers into m_Flows hold only until the vector is rebuilt, so the Refresh button has to be
    // handled before this point.
    std::vector<const FlowListEntry*> shown;
    int shownSelection = -1;
    for (size_t i = 0; i < m_Flows.size(); ++i)
    {
        if (!filter.empty() && ToLowerAscii(m_Flows[i].displayText).find(filter) == std::string::npos)
            continue;
        // Translates the index in m_Flows to one among the filtered rows: with the first of three
        // flows filtered out, selected index 2 becomes row 1. It stays -1 when the selected flow
        // is hidden.
        if (static_cast<int>(i) == m_SelectedIndex)
            shownSelection = static_cast<int>(shown.size());
        shown.push_back(&m_Flows[i]);
    }
    if (throttled)
    {
        logger.Debug("Filtering flows, total: " + std::to_string(m_Flows.size()) + ", filter: '" + filter + "'");
        logger.Debug("After filtering: " + std::to_string(shown.size()) + " flows");
    }

    // Room is kept below the list for its separator and the three flow buttons, so that they stay
    // in view however many flows there are.
    const ImGuiStyle& style = ImGui::GetStyle();
    // With 300 available, rows of 23 and a spacing of 4, the list gets 300 - 69 - 4 - 1 = 226.
    const float height =
        ImGui::GetContentRegionAvail().y - 3.0f * ImGui::GetFrameHeightWithSpacing() - style.ItemSpacing.y - 1.0f;
    if (throttled)
    {
        char line[128];
        std::snprintf(line, sizeof(line), "ListBox height available: %f, items: %zu", height, shown.size());
        logger.Debug(line);
    }
    // ImGui reads a zero height as its default and a negative one as a distance from the bottom,
    // so neither may reach BeginListBox.
    if (height <= 0.0f)
    {
        if (throttled)
            logger.Warn("ListBox height is 0 or negative, not rendering list");
    }
    else if (ImGui::BeginListBox("##FlowList", ImVec2(0.0f, height)))
    {
        for (int i = 0; i < static_cast<int>(shown.size()); ++i)
        {
            const std::string id = shown[i]->id; // the list may be rescanned below
            ImGui::PushID(i);
            const bool selected = i == shownSelection;
            if (ImGui::Selectable(shown[i]->displayText.c_str(), selected))
            {
                logger.Info("Flow selected in ListBox: index " + std::to_string(i));
                // Searched by id because i counts filtered rows while m_SelectedIndex counts all
                // flows.
                const auto it = std::find_if(m_Flows.begin(), m_Flows.end(),
                                             [&](const FlowListEntry& entry) { return entry.id == id; });
                if (it != m_Flows.end())
                {
                    m_SelectedIndex = static_cast<int>(it - m_Flows.begin());
                    m_SelectedFlowId = id;
                    logger.Info("Selected flow: " + id);
                }
            }
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
            {
                logger.Info("Double-click detected on flow: " + id);
                m_SelectedFlowId = id;
                const auto it = std::find_if(m_Flows.begin(), m_Flows.end(),
                                             [&](const FlowListEntry& entry) { return entry.id == id; });
                if (it != m_Flows.end())
                    m_SelectedIndex = static_cast<int>(it - m_Flows.begin());
                // Only recorded here; the remaining rows and buttons are still drawn before the
                // command is posted.
                Request(CommandId::OpenFlow, id);
            }
            if (selected)
                ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }

    ImGui::Separator();
    // Read after the list, so a click on a row enables the buttons in the same frame.
    const bool selected = !m_SelectedFlowId.empty();
    ImGui::BeginDisabled(!selected);
    if (ImGui::Button(Tr("Open Flow"), ImVec2(-1, 0)) && selected)
        Request(CommandId::OpenFlow, m_SelectedFlowId);
    if (ImGui::Button(Tr("Open in Explorer"), ImVec2(-1, 0)) && selected)
        Request(CommandId::OpenFlowLocation, m_SelectedFlowId);
    if (ImGui::Button(Tr("Delete Flow"), ImVec2(-1, 0)) && selected)
        Request(CommandId::DeleteFlow, m_SelectedFlowId);
    ImGui::EndDisabled();

    // One command per frame, as the owner acted on one request before; the list then starts afresh.
    if (m_Request)
    {
        // Moved out first, because Reset empties m_Request. Reset also removes the previous error,
        // so a failure reported later through SetError stands alone.
        Command command = std::move(*m_Request);
        command.source = source;
        Reset();
        commands.Post(std::move(command));
    }
}
