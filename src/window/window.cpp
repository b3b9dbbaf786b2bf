// SDL2 window, GL context and event translation.
#include "window/window.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/input/input.h"
#include "engine/render/picture.h"
#include "engine/resources/resources.h"
#include "engine/sensors/sensors.h"
#include "engine/ui/widgets.h"
#include "window/gl.h"
#include "window/renderer.h"
#include "window/screenshot.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace skv {

namespace {

std::optional<Key> KeyOf(SDL_Keycode code) {
    switch (code) {
    case SDLK_UP:
        return Key::Up;
    case SDLK_DOWN:
        return Key::Down;
    case SDLK_LEFT:
        return Key::Left;
    case SDLK_RIGHT:
        return Key::Right;
    case SDLK_w:
        return Key::W;
    case SDLK_a:
        return Key::A;
    case SDLK_s:
        return Key::S;
    case SDLK_d:
        return Key::D;
    case SDLK_ESCAPE:
        return Key::Escape;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return Key::Enter;
    case SDLK_BACKSPACE:
        return Key::Backspace;
    case SDLK_TAB:
        return Key::Tab;
    case SDLK_F12:
        return Key::F12;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return Key::Shift;
    default:
        return std::nullopt;
    }
}

bool IsLetterKey(Key k) { return k == Key::W || k == Key::A || k == Key::S || k == Key::D; }

// The desktop gyroscope: degrees per canvas unit dragged, and per second an
// arrow key is held.
constexpr float kDragDegrees = 0.15f;
constexpr float kArrowDegreesPerSecond = 60.0f;

int ArrowIndex(Key k) {
    switch (k) {
    case Key::Up:
        return 0;
    case Key::Down:
        return 1;
    case Key::Left:
        return 2;
    case Key::Right:
        return 3;
    default:
        return -1;
    }
}

// The desktop icon (sprites/Icon/skelvora) for the window manager's title bar
// and task switcher; a window without it only looks generic.
void SetIcon(SDL_Window* window, const Resources& assets) {
    auto file = assets.SpritePath("Icon/skelvora");
    if (file.IsError()) return;
    auto picture = ReadPicture(*file);
    if (picture.IsError()) return;
    SDL_Surface* icon =
        SDL_CreateRGBSurfaceWithFormatFrom(picture->Rgba.data(), picture->Width, picture->Height,
                                           32, picture->Width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!icon) return;
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace

ErrorOr<std::unique_ptr<Window>> Window::Open(const WindowOptions& options,
                                              const Resources& assets) {
    // SDL would fall back to its invisible offscreen driver; a player without
    // a display is better served headless. Asking for a driver (offscreen for
    // tests, kmsdrm on a console) is still honoured.
    const char* requested = std::getenv("SDL_VIDEODRIVER");
    const bool asked = requested && *requested;
    if (!asked && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
        return Error::From("no display found: DISPLAY is not set");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return Error::From(SDL_GetError());
    const std::string chosen = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if (!asked && (chosen == "offscreen" || chosen == "dummy")) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return Error::From("no display found");
    }
    std::unique_ptr<Window> w(new Window());
    w->canvas_ = options.Canvas;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24); // the battle's 3D view

    // A phone's portrait shape, shrunk when the screen is smaller.
    glm::vec2 size = options.Canvas;
    SDL_Rect usable;
    if (chosen != "offscreen" && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 &&
        usable.h > 0) {
        const float fit = std::min({1.0f, 0.92f * usable.w / size.x, 0.92f * usable.h / size.y});
        size *= fit;
    }
    w->window_ =
        SDL_CreateWindow(options.Title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         static_cast<int>(size.x), static_cast<int>(size.y),
                         SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!w->window_) return Error::From(std::string("cannot open a window: ") + SDL_GetError());
    SetIcon(w->window_, assets);
    w->context_ = SDL_GL_CreateContext(w->window_);
    if (!w->context_) return Error::From(std::string("no OpenGL 3.3 context: ") + SDL_GetError());
    SDL_GL_MakeCurrent(w->window_, w->context_);
    // Adaptive vsync first, then plain vsync; none when asked for speed.
    if (options.VSync)
        w->vsync_ = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
    else
        SDL_GL_SetSwapInterval(0);
    w->renderer_ = std::make_unique<Renderer>(assets);
    SKV_TRY(w->renderer_->Init());
    SDL_StopTextInput();
    // The game keeps the screen awake while it runs.
    SDL_DisableScreenSaver();
    const glm::ivec2 drawable = w->DrawableSize();
    SKV_LOG_INFO("window: {} driver, {}x{} pixels, {} ({}), vsync {}", chosen, drawable.x,
                 drawable.y, reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                 reinterpret_cast<const char*>(glGetString(GL_VERSION)), w->vsync_ ? "on" : "off");
    return w;
}

Window::~Window() {
    if (textInput_) SDL_StopTextInput();
    renderer_.reset(); // its GL objects go while the context exists
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

glm::ivec2 Window::DrawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {w, h};
}

glm::vec2 Window::ToCanvas(int x, int y) const {
    // Window coordinates are points; the drawable may have more pixels (HiDPI).
    int ww = 1, wh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    const glm::ivec2 drawable = DrawableSize();
    const glm::vec2 pixel{x * static_cast<float>(drawable.x) / std::max(ww, 1),
                          y * static_cast<float>(drawable.y) / std::max(wh, 1)};
    return DrawableToCanvas(FitCanvas(drawable, canvas_), drawable, pixel);
}

void Window::TurnGyroscope(float pitchDegrees, float yawDegrees) {
    if (!gyroServices_ || !gyroServices_->Sensors) return;
    if (auto* gyro = dynamic_cast<sensors::ScriptedGyroscope*>(gyroServices_->Sensors->Gyro))
        gyro->Turn(pitchDegrees, yawDegrees);
}

WindowEvents Window::Pump(Input& input) {
    WindowEvents out;
    const bool battleView = gyroServices_ && renderer_->DrewSceneView();
    const std::uint64_t now = SDL_GetTicks64();
    const float dt = lastPumpMs_ ? std::min(0.1f, (now - lastPumpMs_) / 1000.0f) : 0.0f;
    lastPumpMs_ = now;
    if (!battleView) std::fill(std::begin(arrows_), std::end(arrows_), false);
    TurnGyroscope((arrows_[0] - arrows_[1]) * kArrowDegreesPerSecond * dt,
                  (arrows_[2] - arrows_[3]) * kArrowDegreesPerSecond * dt);
    // Typed text goes to a focused field; the IME follows the focus.
    const bool wantText = FocusedInputField() != nullptr;
    if (wantText != textInput_) {
        wantText ? SDL_StartTextInput() : SDL_StopTextInput();
        textInput_ = wantText;
    }
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
        case SDL_QUIT:
            out.Quit = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) break;
            mouseDown_ = true;
            dragTurns_ = battleView;
            lastPointer_ = ToCanvas(e.button.x, e.button.y);
            input.PointerDown(lastPointer_);
            input.SetTouches({{0, lastPointer_, {0, 0}}});
            break;
        case SDL_MOUSEMOTION: {
            if (!mouseDown_ || e.motion.which == SDL_TOUCH_MOUSEID) break;
            const glm::vec2 p = ToCanvas(e.motion.x, e.motion.y);
            // Dragging the view around: the world follows the pointer.
            if (dragTurns_)
                TurnGyroscope((p.y - lastPointer_.y) * kDragDegrees,
                              (p.x - lastPointer_.x) * kDragDegrees);
            input.PointerMove(p);
            input.SetTouches({{0, p, p - lastPointer_}});
            lastPointer_ = p;
            break;
        }
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !mouseDown_) break;
            mouseDown_ = false;
            input.PointerUp(ToCanvas(e.button.x, e.button.y));
            input.SetTouches({});
            break;
        case SDL_MOUSEWHEEL:
            // Where the pointer stands: a list under it scrolls.
            input.Scroll(e.wheel.preciseY, ToCanvas(e.wheel.mouseX, e.wheel.mouseY));
            break;
        case SDL_MULTIGESTURE:
            // A trackpad pinch: spreading the fingers zooms in, like the wheel.
            if (e.mgesture.numFingers == 2) input.Scroll(e.mgesture.dDist * 10.0f);
            break;
        case SDL_TEXTINPUT:
            input.TypeText(e.text.text);
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            const bool down = e.type == SDL_KEYDOWN;
            const auto key = KeyOf(e.key.keysym.sym);
            if (!key) break;
            if (down && textInput_) {
                if (*key == Key::Backspace) input.TypeText("\b");
                if (*key == Key::Enter) input.TypeText("\n");
            }
            // While a field takes text, letters are text, not walking.
            if (textInput_ && down && IsLetterKey(*key)) break;
            // In the battle view the arrows turn the phone instead of walking.
            if (const int arrow = ArrowIndex(*key); arrow >= 0 && (battleView || !down)) {
                arrows_[arrow] = down && battleView;
                if (battleView) break;
            }
            // Shift+Tab goes back: SDL's modifier state is the authority on
            // Shift, whichever Shift key is down.
            if (*key == Key::Tab && down)
                input.SetKey(Key::Shift, (e.key.keysym.mod & KMOD_SHIFT) != 0);
            if (!down || !e.key.repeat) input.SetKey(*key, down);
            break;
        }
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED ||
                e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                e.window.event == SDL_WINDOWEVENT_RESTORED ||
                e.window.event == SDL_WINDOWEVENT_SHOWN)
                damaged_ = true;
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown_) {
                mouseDown_ = false;
                input.PointerUp(lastPointer_);
                input.SetTouches({});
            }
            TrackLifecycle(e.window.event, out);
            break;
        default:
            break;
        }
    }
    return out;
}

void Window::TrackLifecycle(std::uint8_t event, WindowEvents& out) {
    switch (event) {
    case SDL_WINDOWEVENT_MINIMIZED:
        minimised_ = true;
        break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED:
        minimised_ = false;
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Focus counts only once the desktop has given it: a server without a
        // window manager never does, and its windows are never paused by it.
        focusKnown_ = true;
        focused_ = true;
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        focused_ = false;
        break;
    default:
        return;
    }
    const bool paused = minimised_ || (focusKnown_ && !focused_);
    if (paused != paused_) {
        paused_ = paused;
        out.Paused = paused;
    }
}

void Window::Draw(Scene* scene, double seconds) {
    renderer_->Draw(scene, DrawableSize(), canvas_, seconds);
    // Drawn for a screenshot or a test, perhaps never shown: the next
    // DrawIfChanged draws whatever it finds.
    damaged_ = true;
}

bool Window::DrawIfChanged(Scene* scene, double seconds) {
    const bool drew = renderer_->Draw(scene, DrawableSize(), canvas_, seconds, !damaged_);
    damaged_ = false;
    return drew;
}

void Window::Present() { SDL_GL_SwapWindow(window_); }

ErrorOr<void> Window::SaveScreenshot(const std::filesystem::path& file) {
    const glm::ivec2 size = DrawableSize();
    glReadBuffer(GL_BACK);
    return WritePng(file, size, ReadFramebuffer(size));
}

ErrorOr<ScreenImage> Window::ReadScreen() {
    const glm::ivec2 size = DrawableSize();
    if (size.x <= 0 || size.y <= 0) return Error::From("the window has no drawable");
    glReadBuffer(GL_BACK);
    const std::vector<uint8_t> rgba = ReadFramebuffer(size);
    ScreenImage out;
    out.Size = size;
    out.Rgb.resize(static_cast<size_t>(size.x) * static_cast<size_t>(size.y) * 3);
    for (size_t p = 0, q = 0; p + 3 < rgba.size(); p += 4, q += 3) {
        out.Rgb[q] = rgba[p];
        out.Rgb[q + 1] = rgba[p + 1];
        out.Rgb[q + 2] = rgba[p + 2];
    }
    return out;
}

bool Window::SetClipboardText(const std::string& text) {
    return SDL_SetClipboardText(text.c_str()) == 0;
}

} // namespace skv
