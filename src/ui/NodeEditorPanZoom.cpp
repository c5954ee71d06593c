// Panning (middle button, Space with a left drag, a right drag on empty canvas, the arrow keys)
// and the wheel zoom about the canvas centre, run inside NodeEditor::Begin.
#include "ui/NodeEditor.h"
#include "ui/NodeEditorContext.h"
#include "ui/NodeEditorLog.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <string>

namespace NodeEditor
{
namespace
{
// The button as the system sees it: SDL's global state (down now), SDL's state of the focused
// window, and Dear ImGui's click flag for a press that came and went between two frames.
MiddleButtonReading ReadMiddleButtonFromSdl()
{
    // The middle button is read from several places because one reading per frame can miss a short
    // press; ApplyPanAndZoom accepts a yes from any of them.
    MiddleButtonReading reading;
    reading.downNow = (SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    reading.downInWindowState = (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_MMASK) != 0;
    bool pressedSinceLast = ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    reading.downOrPressedSinceLastQuery = reading.downNow || pressedSinceLast;
    // Bit 15 means down now and bit 0 means pressed since the last frame. A button that is held
    // and was clicked this frame gives 0x8001; a click already over when the frame starts gives
    // 0x0001. Only the diagnostic lines print this value.
    reading.rawAsyncState = static_cast<uint16_t>((reading.downNow ? 0x8000 : 0) | (pressedSinceLast ? 1 : 0));
    reading.rawKeyState = static_cast<uint16_t>(reading.downInWindowState ? 0x8000 : 0);
    return reading;
}

MiddleButtonSource& MiddleSource()
{
    // Starts out empty, which ApplyPanAndZoom takes as the sign to read SDL itself.
    static MiddleButtonSource source;
    return source;
}

// What the diagnostic lines remember between frames; they count for the whole process.
struct PanMemory
{
    EveryNth activeLine{30, true};

    // These hold the values last written, so a change is logged once and not on each frame. The
    // method and SDL values are updated only while debug logging is on, so a change made while it
    // is off shows up later if it still holds.
    bool loggedMethod1 = false;
    bool loggedMethod2 = false;
    bool loggedMethod3 = false;
    bool loggedSdlMiddle = false;
    bool loggedDown = false;
    bool loggedDragging = false;
    EveryNth continuousLine{10, true};
    EveryNth rawSdlLine{30, true};
    EveryNth ioLine{60, true};
    EveryNth alwaysOnLine{10, true};
    EveryNth downLine{5, false};
    EveryNth draggingLine{10, true};
    bool wasDragging = false;
};

PanMemory& Memory()
{
    // One instance serves all canvases, so with two of them the counters advance for both and the
    // remembered states mix.
    static PanMemory memory;
    return memory;
}

std::string Pair(float x, float y) { return "(" + FormatG(x) + "," + FormatG(y) + ")"; }

// Reads the context without changing it; the only state it alters is PanMemory, so panning does
// not depend on what is logged here.
void LogMiddleButtonDiagnostics(const NodeEditorContext& ctx, const MiddleButtonReading& os, bool inside)
{
    PanMemory& m = Memory();
    const ImGuiIO& io = ImGui::GetIO();
    const bool down = ImGui::IsMouseDown(ImGuiMouseButton_Middle);
    const bool clicked = ImGui::IsMouseClicked(ImGuiMouseButton_Middle);
    const bool released = ImGui::IsMouseReleased(ImGuiMouseButton_Middle);
    const bool dragging = ImGui::IsMouseDragging(ImGuiMouseButton_Middle);
    const bool debug = LogEnabled(LogLevelDebug);
    Logger& log = Logger::Instance();
    const std::string mousePos = Pair(io.MousePos.x, io.MousePos.y);
    const std::string mouseDelta = Pair(io.MouseDelta.x, io.MouseDelta.y);

    // Both counters tick before the debug test, so their rhythm stays tied to frames and not to
    // whether logging was on.
    bool continuous = m.continuousLine.Tick();
    bool rawSdl = m.rawSdlLine.Tick();
    if (debug)
    {
        // SDL's own reading only feeds these lines, so it is taken only when they are written.
        SDL_MouseButtonFlags sdl = SDL_GetMouseState(nullptr, nullptr);
        bool sdlMiddle = (sdl & SDL_BUTTON_MMASK) != 0;
        // The labels name the Windows API whatever the source is. With no source set, Method1 is
        // SDL's global state, Method2 adds ImGui's click flag to it, and Method3 is SDL's window
        // state.
        std::string methods =
            std::string("Method1=") + Bool(os.downNow) + ", Method2=" + Bool(os.downOrPressedSinceLastQuery) +
            ", Method3=" + Bool(os.downInWindowState) + ", RawAsyncKeyState=0x" + FormatHex(os.rawAsyncState) +
            ", RawKeyState=0x" + FormatHex(os.rawKeyState) + ", SDL=" + Bool(sdlMiddle) + ", ImGui=" + Bool(down);
        if (continuous)
            log.Log(LogLevelDebug, "NodeEditor::Begin: Windows API middle mouse state (continuous) - " + methods);
        if (rawSdl)
            log.Log(LogLevelDebug, std::string("NodeEditor::Begin: Raw SDL mouse state - Middle=") + Bool(sdlMiddle) +
                                       ", Left=" + Bool((sdl & SDL_BUTTON_LMASK) != 0) +
                                       ", Right=" + Bool((sdl & SDL_BUTTON_RMASK) != 0) +
                                       " | ImGui state - Middle=" + Bool(down) + ", MiddleDragging=" + Bool(dragging));
        // One differing reading is enough, and all three are stored together so that the next
        // frame compares against a consistent set.
        if (os.downNow != m.loggedMethod1 || os.downOrPressedSinceLastQuery != m.loggedMethod2 ||
            os.downInWindowState != m.loggedMethod3)
        {
            m.loggedMethod1 = os.downNow;
            m.loggedMethod2 = os.downOrPressedSinceLastQuery;
            m.loggedMethod3 = os.downInWindowState;
            log.Log(LogLevelDebug, "NodeEditor::Begin: Windows API MIDDLE mouse state changed - " + methods +
                                       ", mousePos=" + mousePos);
            if ((os.downNow || os.downOrPressedSinceLastQuery || os.downInWindowState) && !sdlMiddle)
                log.Log(LogLevelDebug, "NodeEditor::Begin: DISCREPANCY - Windows API detects MIDDLE mouse (via one or "
                                       "more methods) but SDL does NOT!");
        }
        if (sdlMiddle != m.loggedSdlMiddle)
        {
            m.loggedSdlMiddle = sdlMiddle;
            log.Log(LogLevelDebug, std::string("NodeEditor::Begin: SDL raw MIDDLE mouse state changed - SDL=") +
                                       Bool(sdlMiddle) + ", WinAPI=" + Bool(os.downNow) + ", ImGui=" + Bool(down) +
                                       ", ImGuiDragging=" + Bool(dragging) + ", mouseInCanvasRect=" + Bool(inside) +
                                       ", mousePos=" + mousePos);
        }
    }

    // Tick stands left of the debug test on purpose: with the operands swapped, short-circuiting
    // would stop the count while debug is off.
    if (m.ioLine.Tick() && debug)
        log.Log(LogLevelDebug, std::string("NodeEditor::Begin: ImGui IO mouse state - MouseDown[Middle]=") +
                                   Bool(down) +
                                   ", MouseClicked[Middle]=" + Bool(io.MouseClicked[ImGuiMouseButton_Middle]) +
                                   ", MouseReleased[Middle]=" + Bool(io.MouseReleased[ImGuiMouseButton_Middle]) +
                                   ", MousePos=" + mousePos + ", MouseDelta=" + mouseDelta);
    if (clicked || released || down != m.loggedDown)
    {
        // Stored even when debug logging is off, unlike the method values above.
        m.loggedDown = down;
        if (debug)
            log.Log(LogLevelDebug, std::string("NodeEditor::Begin: Middle mouse state change - clicked=") +
                                       Bool(clicked) + ", released=" + Bool(released) + ", down=" + Bool(down) +
                                       ", dragging=" + Bool(dragging) +
                                       ", IO.MouseDown[Middle]=" + Bool(io.MouseDown[ImGuiMouseButton_Middle]));
    }
    if (m.alwaysOnLine.Tick() && debug)
        log.Log(LogLevelDebug, std::string("Begin: Always-on middle mouse state - down=") + Bool(down) +
                                   ", dragging=" + Bool(dragging) + ", clicked=" + Bool(clicked) +
                                   ", released=" + Bool(released) + ", canvasHovered=" + Bool(ctx.canvasHovered) +
                                   ", mouseInCanvasRect=" + Bool(inside) + ", mousePos=" + mousePos +
                                   ", mouseDelta=" + mouseDelta);
    // Because down is tested first, this counter advances only on frames with the button held.
    if (down && m.downLine.Tick() && debug)
        log.Log(LogLevelDebug, std::string("Begin: Middle mouse DOWN (immediate) - dragging=") + Bool(dragging) +
                                   ", canvasHovered=" + Bool(ctx.canvasHovered) +
                                   ", mouseInCanvasRect=" + Bool(inside) + ", mousePos=" + mousePos);
    // Shares the remembered down value with the line above, which has already updated it.
    if (clicked || released || down != m.loggedDown || dragging != m.loggedDragging)
    {
        m.loggedDown = down;
        m.loggedDragging = dragging;
        if (LogEnabled(LogLevelInfo))
            log.Log(LogLevelInfo,
                    std::string("NodeEditor::Begin: Middle mouse state change - clicked=") + Bool(clicked) +
                        ", released=" + Bool(released) + ", down=" + Bool(down) + ", dragging=" + Bool(dragging) +
                        ", canvasHovered=" + Bool(ctx.canvasHovered) + ", mouseInCanvasRect=" + Bool(inside) +
                        ", mousePos=" + mousePos + ", mouseDelta=" + mouseDelta + ", canvasRect=" +
                        Pair(ctx.canvasMin.x, ctx.canvasMin.y) + "-" + Pair(ctx.canvasMax.x, ctx.canvasMax.y));
    }
    if (dragging)
    {
        // The first frame of a drag restarts the counter, so the spacing of the lines is counted
        // from the start of each drag and not carried over from the one before.
        if (!m.wasDragging)
            m.draggingLine.Restart();
        if (m.draggingLine.Tick() && debug)
            log.Log(LogLevelDebug, std::string("Begin: Middle mouse dragging - canvasHovered=") +
                                       Bool(ctx.canvasHovered) + ", mouseInCanvasRect=" + Bool(inside) +
                                       ", mousePos=" + mousePos + ", mouseDelta=" + mouseDelta);
    }
    m.wasDragging = dragging;
}

// Expects the previous-pan flags to still describe the last frame and ctx.panning to include this
// frame's delta already, so its place in ApplyPanAndZoom matters.
void LogPan(const NodeEditorContext& ctx, bool pans, bool middlePan, const char* method, const ImVec2& delta)
{
    PanMemory& m = Memory();
    Logger& log = Logger::Instance();
    // Middle-button pans are not remembered here. A pan made with that button alone therefore
    // gives only the periodic active line, with no start or stop line.
    const bool previousPan = ctx.previousSpacePan || ctx.previousRightPan || ctx.previousArrowPan;
    if (pans && !middlePan && !previousPan)
    {
        m.activeLine.Restart();
        if (LogEnabled(LogLevelInfo))
            log.Log(LogLevelInfo, std::string("NodeEditor::Begin: Panning STARTED - method=") + method +
                                      ", panDelta=" + Pair(delta.x, delta.y));
    }
    else if (pans)
    {
        if (m.activeLine.Tick() && LogEnabled(LogLevelDebug))
            log.Log(LogLevelDebug, std::string("NodeEditor::Begin: Panning active - method=") + method +
                                       ", panDelta=(" + FormatF(delta.x) + "," + FormatF(delta.y) + "), totalPan=(" +
                                       FormatF(ctx.panning.x) + "," + FormatF(ctx.panning.y) + ")");
    }
    else if (previousPan && LogEnabled(LogLevelInfo))
    {
        log.Log(LogLevelInfo, "NodeEditor::Begin: Panning STOPPED - finalPan=" + Pair(ctx.panning.x, ctx.panning.y));
    }
}
} // namespace

// Replaces the reading for the whole process from the next ApplyPanAndZoom on. Passing an empty
// source brings the SDL reading back.
void SetMiddleButtonSource(MiddleButtonSource source) { MiddleSource() = std::move(source); }

void ApplyPanAndZoom(NodeEditorContext& ctx, const PointerFacts& facts)
{
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 mouse = io.MousePos;
    // The minimum edges count as inside and the maximum edges do not: on a canvas from 0 to 800, x
    // = 0 is inside and x = 800 is outside.
    const bool inside = mouse.x >= ctx.canvasMin.x && mouse.y >= ctx.canvasMin.y && mouse.x < ctx.canvasMax.x &&
                        mouse.y < ctx.canvasMax.y;
    const MiddleButtonReading os = MiddleSource() ? MiddleSource()() : ReadMiddleButtonFromSdl();
    LogMiddleButtonDiagnostics(ctx, os, inside);

    // Keys typed into a text field on the canvas (a space, the arrows moving the caret) are the
    // field's, not the canvas's.
    const bool typing = io.WantTextInput;
    const bool leftDown = ImGui::IsMouseDown(ImGuiMouseButton_Left);
    const bool spaceDown = ImGui::IsKeyDown(ImGuiKey_Space);
    // Space arms panning only while the left button is up, so pressing it in the middle of a left
    // drag does not turn that drag into a pan. Key repeats count too, so a Space still held can
    // arm once the left button is released.
    if (ImGui::IsKeyPressed(ImGuiKey_Space, true) && !leftDown && !typing)
        ctx.spaceArmed = true;
    // Letting go of Space disarms at once, even in mid-drag; the drag then stops panning.
    if (!spaceDown)
        ctx.spaceArmed = false;
    ctx.spacePanHeld = ctx.spaceArmed && spaceDown;

    // Movement of 0.1 or less on both axes is treated as standing still. Passing the limit on one
    // axis is enough, and the whole delta is then applied.
    const bool moved = std::fabs(io.MouseDelta.x) > 0.1f || std::fabs(io.MouseDelta.y) > 0.1f;
    const bool middleDown = os.downNow || os.downOrPressedSinceLastQuery || os.downInWindowState;
    // Ownership is taken once, on the frame the button goes down, and kept for the whole hold.
    // Reading mouseOwned on every frame instead would let a press that began unowned start panning
    // later.
    if (middleDown && !ctx.middleWasDown)
        ctx.pressOwned[ImGuiMouseButton_Middle] = ctx.mouseOwned;
    // Must come after the test above, which needs last frame's value to recognise a new press.
    ctx.middleWasDown = middleDown;
    const bool osMiddleDrag = moved && middleDown && ctx.pressOwned[ImGuiMouseButton_Middle];
    const bool left = ImGui::IsKeyDown(ImGuiKey_LeftArrow);
    const bool right = ImGui::IsKeyDown(ImGuiKey_RightArrow);
    const bool up = ImGui::IsKeyDown(ImGuiKey_UpArrow);
    const bool down = ImGui::IsKeyDown(ImGuiKey_DownArrow);

    // The pointer is checked on each frame, so the pan pauses when it leaves the canvas and goes
    // on if it returns with the button still held.
    const bool middlePan = osMiddleDrag && inside;
    const bool spacePan = ctx.spaceArmed && spaceDown && ImGui::IsMouseDragging(ImGuiMouseButton_Left) && inside &&
                          ctx.pressOwned[ImGuiMouseButton_Left];
    // Node and pin are judged from the facts passed to this call, while ownership comes from the
    // stored press state.
    const bool rightPan = ImGui::IsMouseDragging(ImGuiMouseButton_Right) && inside && !facts.overNode &&
                          !facts.overPin && ctx.pressOwned[ImGuiMouseButton_Right];
    const bool arrowPan = (left || right || up || down) && (ctx.canvasHovered || ctx.canvasActive) && !typing;

    const char* method = "unknown";
    ImVec2 delta(0.0f, 0.0f);
    // A mouse pan wins over the arrow keys, so holding both does not add up the two movements.
    if (middlePan || spacePan || rightPan)
    {
        method = middlePan ? "middleMouse" : spacePan ? "spaceLeftDrag" : "rightDrag";
        delta = io.MouseDelta;
    }
    else if (arrowPan)
    {
        method = "arrowKeys";
        // The step is 5 pixels per frame whatever the zoom, so speed follows the frame rate: about
        // 300 pixels a second at 60 frames. Right wins over left and down over up; the axes are
        // independent, so right with up gives (5, -5).
        delta.x = right ? 5.0f : left ? -5.0f : 0.0f;
        delta.y = down ? 5.0f : up ? -5.0f : 0.0f;
    }
    const bool pans = middlePan || spacePan || rightPan || arrowPan;
    if (pans)
    {
        ctx.panning.x += delta.x;
        ctx.panning.y += delta.y;
    }
    // Called after the pan is added, so the totals are current, and before the flags below are
    // overwritten, since they tell a start from a continuation.
    LogPan(ctx, pans, middlePan, method, delta);
    ctx.previousSpacePan = spacePan;
    ctx.previousRightPan = rightPan;
    ctx.previousArrowPan = arrowPan;

    if (ctx.canvasHovered && io.MouseWheel != 0.0f)
    {
        const float oldZoom = ctx.zoom;
        // The step is added, not multiplied: with ZoomSpeed 1, one wheel notch takes 1.0 to 1.1.
        // If clamping leaves the zoom unchanged, the panning is left alone too.
        const float newZoom = ClampZoom(ctx.config, oldZoom + io.MouseWheel * ctx.config.ZoomSpeed * 0.1f);
        ctx.zoom = newZoom;
        if (newZoom != oldZoom)
        {
            // Keep the canvas point under the canvas centre where it is.
            const float cx = (ctx.canvasMax.x - ctx.canvasMin.x) * 0.5f;
            const float cy = (ctx.canvasMax.y - ctx.canvasMin.y) * 0.5f;
            // Panning is the canvas origin's offset from canvasMin, so the centre shows the point
            // (cx - pan) / zoom. With cx 400, pan 100 and zoom 1.0 to 1.1, the pan changes by 300
            // * -0.1 to 70, and (400 - 70) / 1.1 is still 300. The old zoom must not be zero.
            ctx.panning.x += (cx - ctx.panning.x) / oldZoom * (oldZoom - newZoom);
            ctx.panning.y += (cy - ctx.panning.y) / oldZoom * (oldZoom - newZoom);
        }
    }
}
} // namespace NodeEditor
