// The SDL2 window with an OpenGL 3.3 context: turns SDL events into the
// engine's Input (mouse as touch, wheel and pinch as zoom, typed text, the
// walk keys, Escape, Tab, Shift and Enter for the UI), draws the scene when
// it changes and saves screenshots.
// Game code never sees it; the client's main loop owns it.
#pragma once

#include "engine/app/screen_capture.h"
#include "engine/base/error.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

struct SDL_Window;

namespace skv {

class Input;
class Renderer;
struct Services;
class Resources;
class Scene;

struct WindowOptions {
    std::string Title = "Skelvora";
    glm::vec2 Canvas{540.0f, 960.0f}; // the scene's layout size
    bool VSync = true;
};

struct WindowEvents {
    bool Quit = false; // the window was closed
    // Set when the window was minimised or lost focus (true) or came back
    // (false) this frame: the application's pause and resume.
    std::optional<bool> Paused;
};

class Window {
public:
    // Opens the window, or fails (no display, no GL 3.3) with SDL's message.
    static ErrorOr<std::unique_ptr<Window>> Open(const WindowOptions& options,
                                                 const Resources& assets);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Feeds this frame's events into `input`.
    WindowEvents Pump(Input& input);
    // Draws the scene into the back buffer; `seconds` (game time) paces the
    // caret's blink, so pictures of a run on the virtual clock repeat.
    void Draw(Scene* scene, double seconds);
    // Draws only when the picture would differ from the one shown (or the
    // window was exposed or resized): an idle screen costs no GL work. Returns
    // whether it drew; only then is there anything to Present.
    bool DrawIfChanged(Scene* scene, double seconds);
    // Shows the back buffer.
    void Present();
    // Saves what the back buffer holds (call after Draw) as PNG.
    ErrorOr<void> SaveScreenshot(const std::filesystem::path& file);
    // What the back buffer holds (call after Draw), RGB without alpha.
    ErrorOr<ScreenImage> ReadScreen();
    // Puts a text on the desktop's clipboard (SDL's); false when it could not.
    static bool SetClipboardText(const std::string& text);

    glm::ivec2 DrawableSize() const;

    // While the battle's 3D view shows, the mouse drag and the arrow keys
    // turn the desktop gyroscope of these services (a ScriptedGyroscope),
    // and the arrows do not walk.
    void DriveGyroscope(Services* services) { gyroServices_ = services; }

private:
    Window() = default;
    glm::vec2 ToCanvas(int x, int y) const;

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    glm::vec2 canvas_{540.0f, 960.0f};
    bool vsync_ = false;
    bool mouseDown_ = false;
    // The lifecycle: minimised, focused (once the desktop has said so).
    void TrackLifecycle(std::uint8_t event, WindowEvents& out);
    bool minimised_ = false, focused_ = true, focusKnown_ = false, paused_ = false;
    glm::vec2 lastPointer_{0.0f};
    bool textInput_ = false;
    bool damaged_ = true; // the shown picture must be drawn again
    // The desktop gyroscope.
    void TurnGyroscope(float pitchDegrees, float yawDegrees);
    Services* gyroServices_ = nullptr;
    bool dragTurns_ = false;
    bool arrows_[4] = {}; // up, down, left, right held for the gyroscope
    std::uint64_t lastPumpMs_ = 0;
};

} // namespace skv
