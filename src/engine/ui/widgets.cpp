// UI component behaviour: bindings, focus and typing, scroll inertia.
#include "engine/ui/widgets.h"

#include "engine/app/services.h"
#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"

#include <algorithm>
#include <cmath>

namespace skv {

// Places UI rectangles on the canvas and runs the widgets' behaviour. Buttons and input fields
// turn presses and edits into scene bindings, which InvokeBinding resolves to an object and one of
// its operations. At most one field holds the focus, kept both in the file-wide gFocused and in
// the field's own flag, so the two change together. A ScrollRect turns its normalised position
// into an offset on its content; Update, ScrollBy and Apply all work from Range, which measures
// the content anew.
Rect RectTransform::ScreenRect() const { return ScreenRectOf(Owner()); }

// Works down from the screen: an object whose parent is a root takes the whole screen as its
// parent rect, and the root's own rect is not read. An object without a RectTransform passes its
// parent's rect on. In a parent 960 high from 0, AnchorMin.y 0.5 with OffsetMin.y -20 gives a top
// edge at 460.
Rect ScreenRectOf(const GameObject& object) {
    const RectTransform* rt = object.GetComponent<RectTransform>();
    const GameObject* parent = object.Parent();
    Rect parentRect;
    if (parent && parent->Parent()) {
        parentRect = ScreenRectOf(*parent);
    } else if (object.GetScene() && object.GetScene()->HasServices()) {
        parentRect.Max = object.GetScene()->GetServices().ScreenSize;
    } else {
        parentRect.Max = {540.0f, 960.0f};
    }
    if (!rt) return parentRect;
    const glm::vec2 size = parentRect.Size();
    Rect r;
    r.Min = parentRect.Min + rt->AnchorMin * size + rt->OffsetMin;
    r.Max = parentRect.Min + rt->AnchorMax * size + rt->OffsetMax;
    return r;
}

bool InvokeBinding(GameObject& self, const Binding& binding, std::string_view argument) {
    GameObject* target = &self;
    if (!binding.Target.empty()) {
        target = self.GetScene() ? self.GetScene()->FindFromOrNull(self, binding.Target) : nullptr;
        if (!target) {
            SKV_LOG_WARN("binding of {}: no object \"{}\"", self.Path(), binding.Target);
            return false;
        }
    }
    // An argument written in the binding wins over the one the event brings, such as a field's
    // text.
    const std::string_view arg = binding.Argument.empty() ? argument : binding.Argument;
    // Scene content may switch objects on and off without a component.
    if (binding.Component == "GameObject") {
        if (binding.Operation == "SetActive") {
            target->SetActive(arg == "true");
            return true;
        }
        if (binding.Operation == "Destroy" && target->GetScene()) {
            target->GetScene()->Destroy(*target);
            return true;
        }
    }
    Component* component = target->GetComponent(binding.Component);
    if (!component || !component->Invoke(binding.Operation, arg)) {
        SKV_LOG_WARN("binding of {}: no operation {}.{} on \"{}\"", self.Path(), binding.Component,
                     binding.Operation, target->Path());
        return false;
    }
    return true;
}

OperationTable Text::Operations() const {
    static constexpr Operation kTable[] = {{"SetText", [](Component& c, std::string_view text) {
                                                static_cast<Text&>(c).Value = std::string(text);
                                            }}};
    return kTable;
}

std::vector<const Binding*> Button::SceneBindings() const {
    std::vector<const Binding*> out;
    for (const auto* list : {&OnClick, &OnPointerDown, &OnPointerUp})
        for (const Binding& b : *list) out.push_back(&b);
    return out;
}

std::vector<const Binding*> InputField::SceneBindings() const {
    std::vector<const Binding*> out;
    for (const Binding& b : OnValueChanged) out.push_back(&b);
    for (const Binding& b : OnEndEdit) out.push_back(&b);
    return out;
}

void Button::Click() {
    if (!Interactable) return;
    // Copy: a handler may destroy or change this button.
    const auto bindings = OnClick;
    const auto listeners = Listeners;
    for (const auto& b : bindings) InvokeBinding(Owner(), b);
    for (const auto& l : listeners) l();
}

void Button::PointerDown() {
    if (!Interactable) return;
    const auto bindings = OnPointerDown;
    for (const auto& b : bindings) InvokeBinding(Owner(), b);
}

void Button::PointerUp() {
    // Even when no longer interactable: what a press started, its release ends.
    const auto bindings = OnPointerUp;
    for (const auto& b : bindings) InvokeBinding(Owner(), b);
}

namespace {
InputField* gFocused = nullptr;
}

InputField* FocusedInputField() { return gFocused; }

// Drops the focus without running OnEndEdit, unlike Deselect, and clears gFocused so typed text no
// longer goes to a disabled field.
void InputField::OnDisable() {
    if (gFocused == this) gFocused = nullptr;
    focused_ = false;
}

void InputField::Select() {
    // The old field ends its edit first, so its OnEndEdit bindings run before the focus is here.
    if (gFocused && gFocused != this) gFocused->Deselect();
    gFocused = this;
    focused_ = true;
}

void InputField::Deselect() {
    if (!focused_) return;
    // Cleared before the bindings run: a handler that calls Deselect again stops at the check
    // above, and OnEndEdit fires once.
    focused_ = false;
    if (gFocused == this) gFocused = nullptr;
    const auto bindings = OnEndEdit;
    for (const auto& b : bindings) InvokeBinding(Owner(), b, Value);
}

static size_t Utf8Length(std::string_view s) {
    size_t n = 0;
    // Continuation bytes (10xxxxxx) are skipped, so C3 A9 counts as one character.
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

void InputField::Type(std::string_view utf8) {
    if (!Interactable) return;
    for (size_t i = 0; i < utf8.size();) {
        const unsigned char lead = utf8[i];
        // The lead byte gives the length of the sequence: C3 >> 5 is 6, so two bytes; E2 >> 4 is
        // 14, so three.
        size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
        len = std::min(len, utf8.size() - i);
        // Checked before each character, so a paste is cut rather than refused: with a limit of 5,
        // "abcd" plus "xyz" becomes "abcdx".
        if (CharacterLimit > 0 && Utf8Length(Value) >= static_cast<size_t>(CharacterLimit)) break;
        Value.append(utf8.substr(i, len));
        i += len;
    }
    Changed();
}

void InputField::Backspace() {
    if (Value.empty()) return;
    // Steps back over continuation bytes to the lead byte, so a whole character goes: in 61 C3 A9
    // the cut moves from 2 to 1 and leaves 61.
    size_t cut = Value.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(Value[cut]) & 0xC0) == 0x80) --cut;
    Value.erase(cut);
    Changed();
}

void InputField::SetText(std::string value) {
    Value = std::move(value);
    Changed();
}

void InputField::Changed() {
    const auto bindings = OnValueChanged;
    for (const auto& b : bindings) InvokeBinding(Owner(), b, Value);
}

std::string InputField::DisplayText() const {
    if (Content != ContentType::Password) return Value;
    std::string out;
    for (size_t i = 0; i < Utf8Length(Value); ++i) out += "\xE2\x80\xA2";
    return out;
}

void ScrollRect::Update(float dt) {
    if (std::abs(Velocity.y) < 0.01f) {
        Velocity.y = 0;
    } else {
        VerticalNormalizedPosition =
            std::clamp(VerticalNormalizedPosition + Velocity.y * dt, 0.0f, 1.0f);
        // The power of dt makes the slowing independent of the frame rate: at 0.135, two
        // half-second steps of about 0.367 equal one full second.
        Velocity *= std::pow(DecelerationRate, dt);
    }
    // Every frame: rows added or removed change the extent.
    Apply();
}

GameObject* ScrollRect::ContentObject() const {
    if (Content.empty()) return nullptr;
    GameObject* content = Owner().FindOrNull(Content);
    // Content without a RectTransform counts as none, which lets Apply use that component
    // unchecked.
    return content && content->GetComponent<RectTransform>() ? content : nullptr;
}

namespace {

// The highest top and lowest bottom edge of an object and its shown
// descendants.
void Extent(const GameObject& o, float& top, float& bottom) {
    if (o.GetComponent<RectTransform>()) {
        const Rect r = ScreenRectOf(o);
        top = std::min(top, r.Min.y);
        bottom = std::max(bottom, r.Max.y);
    }
    for (size_t i = 0; i < o.ChildCount(); ++i)
        if (o.Child(i).ActiveSelf()) Extent(o.Child(i), top, bottom);
}

} // namespace

glm::vec2 ScrollRect::Range() const {
    const GameObject* content = ContentObject();
    if (!content) return glm::vec2(0.0f);
    // Measured where the content lies now, then taken back to its rest.
    const Rect rest = ScreenRectOf(*content);
    float top = rest.Min.y, bottom = rest.Max.y;
    Extent(*content, top, bottom);
    const Rect view = ScreenRectOf(Owner());
    // Adding scrolled_ undoes the present scroll. With a view from 100 to 500 and content resting
    // at 100 to 900, the range is 0 to 400; scrolled by 150 the content lies at -50 to 750 and the
    // result is the same. The zeros keep the rest position within the range.
    return {std::min(0.0f, top + scrolled_ - view.Min.y),
            std::max(0.0f, bottom + scrolled_ - view.Max.y)};
}

float ScrollRect::Overflow() const {
    const glm::vec2 range = Range();
    return range.y - range.x;
}

void ScrollRect::ScrollBy(float units) {
    Velocity = glm::vec2(0.0f);
    const glm::vec2 range = Range();
    if (range.y <= range.x) return;
    const float at = std::clamp(scrolled_ + units, range.x, range.y);
    // The inverse of the formula in Apply: 60 units into a range of 0 to 400 give 0.85. The check
    // above keeps the divisor above zero.
    VerticalNormalizedPosition = 1.0f - (at - range.x) / (range.y - range.x);
    Apply();
}

void ScrollRect::Apply() {
    GameObject* content = ContentObject();
    if (!content) return;
    VerticalNormalizedPosition = std::clamp(VerticalNormalizedPosition, 0.0f, 1.0f);
    const glm::vec2 range = Range();
    // The fraction is kept, not the distance: at 0.5, a range growing from 400 to 600 moves the
    // target from 200 to 300, and at 0 the view stays at the end.
    const float target = range.x + (1.0f - VerticalNormalizedPosition) * (range.y - range.x);
    const float move = target - scrolled_;
    if (move == 0.0f) return;
    auto* rt = content->GetComponent<RectTransform>();
    rt->OffsetMin.y -= move; // canvas y grows downwards: up is minus
    rt->OffsetMax.y -= move;
    // Must match what the offsets were moved by, as Range adds it back.
    scrolled_ = target;
}

} // namespace skv
