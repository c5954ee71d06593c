#pragma once

// Reads back the text of the last rendered frame from Dear ImGui's draw data: every glyph quad of
// the default font, grouped into runs of one colour on one line in the order they were drawn.
// Tests use it to check what a user would see (words, order and colours), not what the code meant
// to draw. Glyphs cut by a clip rectangle are not read.
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct DrawnRun
{
    std::string text;
    ImU32 color = 0;
    ImVec2 start{0.0f, 0.0f}; // screen position of the first glyph's pen (left, line top)
};

inline std::vector<DrawnRun> DrawnTextRuns(float fontSize = 13.0f)
{
    std::vector<DrawnRun> runs;
    ImDrawData* data = ImGui::GetDrawData();
    ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (!data || !font)
        return runs;
    ImFontBaked* baked = font->GetFontBaked(fontSize);
    std::map<std::pair<float, float>, const ImFontGlyph*> byCorner;
    for (const ImFontGlyph& glyph : baked->Glyphs)
        if (glyph.Visible)
            byCorner[{glyph.U0, glyph.V0}] = &glyph;
    const ImFontGlyph* space = baked->FindGlyphNoFallback(' ');
    const float spaceAdvance = space ? space->AdvanceX : fontSize * 0.5f;

    for (const ImDrawList* list : data->CmdLists)
    {
        float lineTop = -1e30f, pen = 0.0f;
        for (int v = 0; v + 3 < list->VtxBuffer.Size; ++v)
        {
            const ImDrawVert* q = &list->VtxBuffer[v];
            auto found = byCorner.find({q[0].uv.x, q[0].uv.y});
            if (found == byCorner.end())
                continue;
            const ImFontGlyph& glyph = *found->second;
            if (q[2].uv.x != glyph.U1 || q[2].uv.y != glyph.V1 || q[1].uv.x != glyph.U1 || q[3].uv.y != glyph.V1)
                continue;
            const float top = q[0].pos.y - glyph.Y0;
            const float x = q[0].pos.x - glyph.X0;
            const bool sameLine = std::fabs(top - lineTop) < 0.5f && x >= pen - 0.5f;
            if (runs.empty() || !sameLine || runs.back().color != q[0].col)
                runs.push_back(DrawnRun{std::string(), q[0].col, ImVec2(x, top)});
            else if (x > pen + 0.5f)
            {
                runs.back().text.append(static_cast<size_t>(std::lround((x - pen) / spaceAdvance)), ' ');
            }
            char utf8[5] = {};
            ImTextCharToUtf8(utf8, glyph.Codepoint);
            runs.back().text += utf8;
            lineTop = top;
            pen = x + glyph.AdvanceX;
            v += 3;
        }
    }
    return runs;
}
