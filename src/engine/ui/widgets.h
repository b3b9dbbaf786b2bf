// The UI components game code uses: Text, Image, Button, InputField,
// Scrollbar and ScrollRect. They hold state; the renderer draws it.
#pragma once

#include "engine/scene/component.h"

#include <glm/glm.hpp>

#include <functional>
#include <string>
#include <vector>

namespace skv {

using Color = glm::vec4;

namespace colors {
inline constexpr Color White{1, 1, 1, 1};
inline constexpr Color Black{0, 0, 0, 1};
inline constexpr Color Red{1, 0, 0, 1};
inline constexpr Color Green{0, 1, 0, 1};
inline constexpr Color Blue{0, 0, 1, 1};
inline constexpr Color Yellow{1, 0.92f, 0.016f, 1};
inline constexpr Color Magenta{1, 0, 1, 1};
inline constexpr Color Cyan{0, 1, 1, 1};
inline constexpr Color Grey{0.5f, 0.5f, 0.5f, 1};
inline constexpr Color Clear{0, 0, 0, 0};
} // namespace colors

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text final : public Component {
public:
    SKV_COMPONENT(Text)
    OperationTable Operations() const override; // SetText
    std::string Value;
    Color TextColor = colors::White;
    int FontSize = 24;
    bool Bold = false;
    TextAlign Alignment = TextAlign::MiddleCenter;
};

class Image final : public Component {
public:
    SKV_COMPONENT(Image)
    std::string Sprite; // resource path, e.g. "Ranks/Level3"
    Color Tint = colors::White;
    bool RaycastTarget = true; // blocks taps on what lies below
    float FillAmount = 1.0f;
};

// A scene-file binding: which component operation an event calls.
struct Binding {
    std::string Target;    // object path; empty = the object itself
    std::string Component; // component type name
    std::string Operation;
    std::string Argument;
};

// Invokes a binding; logs when the target or operation is missing.
bool InvokeBinding(GameObject& self, const Binding& binding, std::string_view argument = {});

class Button final : public Component {
public:
    SKV_COMPONENT(Button)
    bool Interactable = true;
    // Keyboard roles (scene keys "back" and "submit"): Escape clicks the
    // topmost back button on screen (it closes its dialog or panel); Enter in
    // a form clicks the form's submit button.
    bool Back = false;
    bool Submit = false;
    std::vector<Binding> OnClick;
    // Press and release (scene keys "onPointerDown", "onPointerUp"), for a
    // button held down: the release comes wherever the pointer is let go.
    std::vector<Binding> OnPointerDown;
    std::vector<Binding> OnPointerUp;
    std::vector<const Binding*> SceneBindings() const override;
    // Listeners added by code (not copied into instantiated copies' owners'
    // captured state: callers re-add them for copies).
    std::vector<std::function<void()>> Listeners;

    // Runs the bindings and listeners, as a finished tap does.
    void Click();
    // The pointer went down on this button (only while interactable), and
    // came up again after such a press.
    void PointerDown();
    void PointerUp();
    bool Pressed = false; // held under the pointer (for the renderer)
};

enum class ContentType { Standard, Password, Email };

class InputField final : public Component {
public:
    SKV_COMPONENT(InputField)
    std::string Value;
    std::string Placeholder;
    ContentType Content = ContentType::Standard;
    int CharacterLimit = 0; // 0 = none
    bool Interactable = true;
    std::vector<Binding> OnValueChanged; // each edit
    std::vector<Binding> OnEndEdit;      // focus lost or Enter
    std::vector<const Binding*> SceneBindings() const override;

    // Focus: typed text goes to the focused field.
    void Select();
    void ActivateInputField() { Select(); }
    void Deselect();
    bool IsFocused() const { return focused_; }

    // Appends typed text (respecting the limit), or removes the last character.
    void Type(std::string_view utf8);
    void Backspace();
    // Sets the text as code does, firing OnValueChanged.
    void SetText(std::string value);

    // The text as shown: bullets for passwords.
    std::string DisplayText() const;

    void OnDisable() override;

private:
    void Changed();
    bool focused_ = false;
};

class Scrollbar final : public Component {
public:
    SKV_COMPONENT(Scrollbar)
    float Value = 0.0f; // 0..1
    float Size = 0.2f;
};

// A vertical scroll view: it clips its children to its rect and moves its
// content (the child at `Content`) up and down within its clamps, by a drag,
// the wheel (engine/ui/ui_input.cpp) or code. The content's extent is its own
// rect together with its shown children's, so rows stacked below the content's
// rect count.
class ScrollRect final : public Component {
public:
    SKV_COMPONENT(ScrollRect)
    void Update(float dt) override;
    float VerticalNormalizedPosition = 1.0f; // 1 = the top in view, 0 = the end
    // Normalised position a second, positive towards the top; slows by
    // DecelerationRate a second.
    glm::vec2 Velocity{0.0f};
    float DecelerationRate = 0.135f;
    float WheelStep = 60.0f; // canvas units a wheel notch scrolls
    std::string Content;     // child path of the scrolled content

    // How far (canvas units) the content can move: what reaches past the
    // view's top and bottom edges at rest (a list stacked upwards, as the
    // chat's, reaches past the top); 0 when it fits.
    float Overflow() const;
    // Scrolls by canvas units, positive bringing what lies below into view,
    // within the clamps; a fling stops. Applied at once, so the hit test of
    // the same frame sees the moved rows.
    void ScrollBy(float units);
    // Moves the content to VerticalNormalizedPosition.
    void Apply();
    // Canvas units the content is moved up now.
    float Scrolled() const { return scrolled_; }

private:
    GameObject* ContentObject() const;
    // The scroll positions (content moved up, canvas units) from the top of
    // the content in view to its end in view.
    glm::vec2 Range() const;
    float scrolled_ = 0.0f;
};

// The field that receives typed text, if any.
InputField* FocusedInputField();

} // namespace skv
