// UI hit testing and event routing.
#include "engine/ui/ui_input.h"

#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

namespace skv {

namespace {

bool TakesPointer(const GameObject& o) {
    if (auto* b = o.GetComponent<Button>(); b && b->Enabled()) return true;
    if (auto* f = o.GetComponent<InputField>(); f && f->Enabled()) return true;
    if (auto* i = o.GetComponent<Image>(); i && i->Enabled() && i->RaycastTarget) return true;
    return false;
}

void HitWalk(GameObject& o, glm::vec2 p, GameObject*& top) {
    if (!o.ActiveSelf()) return;
    if (o.GetComponent<RectTransform>() && TakesPointer(o) && ScreenRectOf(o).Contains(p)) top = &o;
    for (size_t i = 0; i < o.ChildCount(); ++i) HitWalk(o.Child(i), p, top);
}

// A tap on a label inside a button belongs to the button.
template <typename T> T* SelfOrAncestor(GameObject* o) {
    for (; o; o = o->Parent())
        if (auto* c = o->GetComponent<T>()) return c;
    return nullptr;
}

GameObject* FindById(GameObject& o, uint64_t id) {
    if (o.Id() == id) return &o;
    for (size_t i = 0; i < o.ChildCount(); ++i)
        if (auto* f = FindById(o.Child(i), id)) return f;
    return nullptr;
}

} // namespace

GameObject* UiHitTest(Scene& scene, glm::vec2 screen) {
    GameObject* top = nullptr;
    HitWalk(scene.Root(), screen, top);
    return top;
}

bool UiInput::Process(Scene& scene, Input& input) {
    overUi_ = false;
    for (const auto& e : input.TakePointerEvents()) {
        GameObject* hit = UiHitTest(scene, e.Position);
        if (hit) overUi_ = true;
        if (e.Kind == PointerEvent::Down) {
            pressedId_ = 0;
            if (hit) input.MarkPressTakenByUi();
            if (!hit) {
                if (auto* f = FocusedInputField()) f->Deselect();
                continue;
            }
            if (auto* field = SelfOrAncestor<InputField>(hit); field && field->Interactable) {
                field->Select();
                continue;
            }
            if (auto* f = FocusedInputField()) f->Deselect();
            if (auto* button = SelfOrAncestor<Button>(hit); button && button->Interactable) {
                pressedId_ = button->Owner().Id();
                button->Pressed = true;
            }
        } else if (e.Kind == PointerEvent::Up && pressedId_) {
            GameObject* pressed = FindById(scene.Root(), pressedId_);
            pressedId_ = 0;
            if (!pressed) continue;
            auto* button = pressed->GetComponent<Button>();
            if (!button) continue;
            button->Pressed = false;
            // Only a release over the same button that is still shown clicks.
            if (SelfOrAncestor<Button>(hit) == button && pressed->ActiveInHierarchy())
                button->Click();
        }
    }
    const std::string text = input.TakeText();
    if (auto* field = FocusedInputField()) {
        std::string run;
        auto flush = [&] {
            if (!run.empty()) field->Type(run);
            run.clear();
        };
        bool ended = false;
        for (char c : text) {
            if (c == '\b') {
                flush();
                field->Backspace();
            } else if (c == '\n' || c == '\r') {
                ended = true;
                break;
            } else {
                run += c;
            }
        }
        flush();
        if (ended || input.KeyPressedThisFrame(Key::Enter)) field->Deselect();
    }
    return overUi_;
}

} // namespace skv
