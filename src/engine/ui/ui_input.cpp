// UI hit testing and event routing.
#include "engine/ui/ui_input.h"

#include "engine/base/log.h"
#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/widgets.h"

#include <algorithm>
#include <vector>

namespace skv {

namespace {

// Turns a frame's pointer, wheel, text and key input into calls on buttons, fields and scroll
// views. Process handles pointer events first, then the wheel, then typed text, and calls Keys
// last, so Enter submits after the field has ended its edit. UiHitTest picks the object drawn on
// top, and TopmostButton uses it to pass over covered buttons. Between events the press and the
// drag are kept as object ids and looked up again, since an object may be gone by then.
bool TakesPointer(const GameObject& o) {
    if (auto* b = o.GetComponent<Button>(); b && b->Enabled()) return true;
    if (auto* f = o.GetComponent<InputField>(); f && f->Enabled()) return true;
    if (auto* i = o.GetComponent<Image>(); i && i->Enabled() && i->RaycastTarget) return true;
    // A scroll view takes the presses between its rows: they start drags.
    if (auto* s = o.GetComponent<ScrollRect>(); s && s->Enabled()) return true;
    return false;
}

// Walks parents before children and siblings in order, and each later match overwrites top, so the
// last one drawn wins. Except under a scroll view, children are visited even when the parent
// misses the point, as they may lie outside its rect.
void HitWalk(GameObject& o, glm::vec2 p, GameObject*& top) {
    if (!o.ActiveSelf()) return;
    const bool ui = o.GetComponent<RectTransform>() != nullptr;
    // The second test keeps a disabled ScrollRect in the branch: it takes no pointer but still
    // clips its rows.
    if (ui && (TakesPointer(o) || o.GetComponent<ScrollRect>())) {
        const bool inside = ScreenRectOf(o).Contains(p);
        if (inside && TakesPointer(o)) top = &o;
        // Rows scrolled out of a view are clipped away: nothing there to hit.
        if (!inside && o.GetComponent<ScrollRect>()) return;
    }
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

bool Usable(const Button& b) {
    return b.Enabled() && b.Interactable && b.Owner().ActiveInHierarchy();
}

bool Usable(const InputField& f) {
    return f.Enabled() && f.Interactable && f.Owner().ActiveInHierarchy();
}

// Whether a tap at the object's centre would reach it, i.e. nothing drawn
// above covers it (a dialog over a panel hides the panel's keys too).
bool Uncovered(Scene& scene, GameObject& o) {
    for (GameObject* p = UiHitTest(scene, ScreenRectOf(o).Center()); p; p = p->Parent())
        if (p == &o) return true;
    return false;
}

// Collects in the order HitWalk visits, parents first, so the end of the list is drawn last.
// TopmostButton reads it from the back, and Tab steps through fields in this order. Inactive
// branches are skipped whole.
template <typename T, typename Keep> void Collect(GameObject& o, Keep keep, std::vector<T*>& out) {
    if (!o.ActiveSelf()) return;
    if (auto* c = o.GetComponent<T>(); c && o.GetComponent<RectTransform>() && keep(*c))
        out.push_back(c);
    for (size_t i = 0; i < o.ChildCount(); ++i) Collect<T>(o.Child(i), keep, out);
}

// The last (drawn on top) usable button for which `role` holds that a tap
// would reach.
template <typename Role> Button* TopmostButton(Scene& scene, Role role) {
    std::vector<Button*> buttons;
    Collect<Button>(
        scene.Root(), [&](const Button& b) { return Usable(b) && role(b); }, buttons);
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        if (Uncovered(scene, (*it)->Owner())) return *it;
    return nullptr;
}

Button* SubmitIn(GameObject& form) {
    std::vector<Button*> buttons;
    Collect<Button>(
        form, [](const Button& b) { return Usable(b) && b.Submit; }, buttons);
    return buttons.empty() ? nullptr : buttons.front();
}

// Counts a submit button even when it is disabled or not interactable, unlike SubmitIn, so a form
// keeps its bounds while its button cannot be used.
bool HoldsSubmit(GameObject& o) {
    std::vector<Button*> buttons;
    Collect<Button>(
        o, [](const Button& b) { return b.Submit; }, buttons);
    return !buttons.empty();
}

// A field's form: the nearest ancestor holding a submit button, else the
// field's parent.
GameObject* FormOf(GameObject& field) {
    for (GameObject* p = field.Parent(); p; p = p->Parent())
        if (HoldsSubmit(*p)) return p;
    return field.Parent();
}

std::vector<InputField*> FieldsIn(GameObject& form) {
    std::vector<InputField*> fields;
    Collect<InputField>(
        form, [](const InputField& f) { return Usable(f); }, fields);
    return fields;
}

} // namespace

GameObject* UiHitTest(Scene& scene, glm::vec2 screen) {
    GameObject* top = nullptr;
    HitWalk(scene.Root(), screen, top);
    return top;
}

// Gives null once the view is gone, disabled or hidden, so later moves of that drag scroll
// nothing.
ScrollRect* UiInput::Dragged(Scene& scene) const {
    if (!scrollId_) return nullptr;
    GameObject* o = FindById(scene.Root(), scrollId_);
    auto* view = o ? o->GetComponent<ScrollRect>() : nullptr;
    return view && view->Enabled() && o->ActiveInHierarchy() ? view : nullptr;
}

bool UiInput::Process(Scene& scene, Input& input) {
    overUi_ = false;
    InputField* editing = nullptr; // the field Enter ends, set below
    for (const auto& e : input.TakePointerEvents()) {
        GameObject* hit = UiHitTest(scene, e.Position);
        if (hit) overUi_ = true;
        if (e.Kind == PointerEvent::Move) {
            ScrollRect* view = Dragged(scene);
            if (!view) continue;
            // The distance is measured from the press point, not from the last move, so a finger
            // that trembles in place still makes a tap.
            if (!dragging_ && glm::length(e.Position - pressAt_) >= kDragStart) {
                // A drag, not a tap: the button under the finger lets go
                // (its hold ends) and will not click.
                dragging_ = true;
                if (GameObject* pressed = pressedId_ ? FindById(scene.Root(), pressedId_) : nullptr)
                    if (auto* button = pressed->GetComponent<Button>()) {
                        button->Pressed = false;
                        button->PointerUp();
                    }
                // With the id cleared, the release that follows finds no button to click.
                pressedId_ = 0;
            }
            // The content follows the finger.
            if (dragging_) view->ScrollBy(dragFrom_.y - e.Position.y);
            // On the first scroll dragFrom_ still holds the press point, so no distance is lost:
            // pressed at y 100 and moved to 80, the view scrolls by 20 if that reaches kDragStart,
            // and a move on to 75 adds 5.
            if (dragging_) dragFrom_ = e.Position;
            continue;
        }
        if (e.Kind == PointerEvent::Up) {
            scrollId_ = 0;
            dragging_ = false;
        }
        if (e.Kind == PointerEvent::Down) {
            pressedId_ = 0;
            scrollId_ = 0;
            dragging_ = false;
            // Noted before the widget under the pointer is handled, so a press on a button in a
            // list can still become a drag.
            if (auto* view = SelfOrAncestor<ScrollRect>(hit)) {
                scrollId_ = view->Owner().Id();
                pressAt_ = dragFrom_ = e.Position;
            }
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
                button->PointerDown();
            }
        } else if (e.Kind == PointerEvent::Up && pressedId_) {
            GameObject* pressed = FindById(scene.Root(), pressedId_);
            pressedId_ = 0;
            if (!pressed) continue;
            auto* button = pressed->GetComponent<Button>();
            if (!button) continue;
            button->Pressed = false;
            button->PointerUp();
            // Only a release over the same button that is still shown clicks.
            if (SelfOrAncestor<Button>(hit) == button && pressed->ActiveInHierarchy())
                button->Click();
        }
    }
    // The wheel over a list scrolls it (and zooms nothing below).
    if (const float wheel = input.ScrollThisFrame(); wheel != 0.0f && input.ScrollAt())
        if (auto* view = SelfOrAncestor<ScrollRect>(UiHitTest(scene, *input.ScrollAt()))) {
            view->ScrollBy(-wheel * view->WheelStep);
            input.TakeScroll();
            overUi_ = true;
        }
    const std::string text = input.TakeText();
    if (auto* field = FocusedInputField()) {
        // Remembered here because the edit may end below, before Keys asks which form Enter
        // belongs to.
        editing = field;
        std::string run;
        auto flush = [&] {
            if (!run.empty()) field->Type(run);
            run.clear();
        };
        bool ended = false;
        // Plain characters are batched and flushed before each backspace to keep their order:
        // "ab\bc" becomes Type("ab"), Backspace, Type("c"). A line break ends the edit and drops
        // the rest of the text.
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
    Keys(scene, input, editing);
    return overUi_;
}

// Handles one key a frame, with Escape before Tab before Enter. editing is the field that had
// focus when the text was handled, or null.
void UiInput::Keys(Scene& scene, Input& input, InputField* editing) {
    if (input.KeyPressedThisFrame(Key::Escape)) {
        if (Button* back = TopmostButton(scene, [](const Button& b) { return b.Back; })) {
            SKV_LOG_DEBUG("ui: Escape closes with {}", back->Owner().Path());
            back->Click();
        }
        return;
    }
    if (input.KeyPressedThisFrame(Key::Tab)) {
        const bool backwards = input.KeyHeld(Key::Shift);
        InputField* focused = FocusedInputField();
        GameObject* form = focused ? FormOf(focused->Owner()) : nullptr;
        if (!form) {
            // Nothing focused: the form on top, from its first field (or its
            // last, going back).
            std::vector<InputField*> all;
            Collect<InputField>(
                scene.Root(), [](const InputField& f) { return Usable(f); }, all);
            // Searches from the last drawn field back, so with a dialog over a panel the dialog's
            // form is chosen.
            for (auto it = all.rbegin(); it != all.rend() && !form; ++it)
                if (Uncovered(scene, (*it)->Owner())) form = FormOf((*it)->Owner());
        }
        if (!form) return;
        const auto fields = FieldsIn(*form);
        if (fields.empty()) return;
        const auto at = std::find(fields.begin(), fields.end(), focused);
        size_t next = backwards ? fields.size() - 1 : 0;
        if (at != fields.end()) {
            const size_t i = static_cast<size_t>(at - fields.begin());
            // Adding the size first keeps the unsigned index from wrapping below zero: with three
            // fields, going back from 0 gives (0 + 3 - 1) % 3 = 2, and going on from 2 gives 0.
            next = backwards ? (i + fields.size() - 1) % fields.size() : (i + 1) % fields.size();
        }
        fields[next]->Select(); // the old field ends its edit first
        return;
    }
    if (input.KeyPressedThisFrame(Key::Enter)) {
        Button* submit = nullptr;
        // An edited field submits its own form only; if that has no usable submit button, Enter
        // clicks nothing. Without an edit, the topmost reachable submit button is used.
        if (editing) {
            if (GameObject* form = FormOf(editing->Owner())) submit = SubmitIn(*form);
        } else {
            submit = TopmostButton(scene, [](const Button& b) { return b.Submit; });
        }
        if (submit) {
            if (auto* f = FocusedInputField()) f->Deselect();
            submit->Click();
        }
    }
}

} // namespace skv
