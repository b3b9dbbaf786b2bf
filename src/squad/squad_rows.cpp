// The squad screens' row and dialog helpers.
#include "squad/squad_rows.h"

#include "engine/audio/audio_source.h"
#include "engine/ui/rect_transform.h"

namespace skv::squad {

// Skipping children marked for destruction matters when a row is replaced: the old row can still
// be listed under its parent beside a new one of the same name, and the new one must be found.
GameObject* LiveChild(const GameObject& parent, std::string_view name) {
    for (size_t i = 0; i < parent.ChildCount(); ++i) {
        GameObject& child = parent.Child(i);
        if (!child.IsPendingDestroy() && child.Name() == name) return &child;
    }
    return nullptr;
}

std::vector<GameObject*> LiveChildren(const GameObject& list) {
    std::vector<GameObject*> out;
    for (size_t i = 0; i < list.ChildCount(); ++i)
        if (!list.Child(i).IsPendingDestroy()) out.push_back(&list.Child(i));
    return out;
}

std::vector<GameObject*> LiveWithTag(Scene& scene, std::string_view tag) {
    std::vector<GameObject*> out;
    for (GameObject* o : scene.FindAllWithTag(tag))
        if (!o->IsPendingDestroy()) out.push_back(o);
    return out;
}

GameObject& AddRow(const GameObject& templ, GameObject& list, const std::string& name) {
    GameObject& row = list.GetScene()->Instantiate(templ, list);
    row.SetName(name);
    row.SetActive(true);
    return row;
}

// With a height of 88 the first row spans 0 to 84 and the second 88 to 172, so the 4 pixels taken
// off the far edge form the gap between rows.
void StackRows(GameObject& list, float height) {
    float top = 0.0f;
    for (GameObject* row : LiveChildren(list)) {
        if (auto* rect = row->GetComponent<RectTransform>()) {
            rect->AnchorMin = {0.0f, 0.0f};
            rect->AnchorMax = {1.0f, 0.0f};
            rect->OffsetMin = {0.0f, top};
            rect->OffsetMax = {0.0f, top + height - 4.0f};
        }
        // The offset advances even for a row without a RectTransform, which therefore still uses
        // up a slot.
        top += height;
    }
}

// The loop runs over the separate vector from LiveChildren, so destroying rows cannot upset the
// iteration, and rows already marked are not destroyed twice. Rows added right afterwards stack
// from 0, because StackRows also passes over the marked ones.
void ClearRows(GameObject& list) {
    for (GameObject* row : LiveChildren(list)) list.GetScene()->Destroy(*row);
}

namespace {
// An empty path means the object itself. A path that leads nowhere gives null, which turns SetText
// and SetSprite into no-ops.
GameObject* At(GameObject& object, std::string_view path) {
    return path.empty() ? &object : object.FindOrNull(path);
}
} // namespace

void SetText(GameObject& object, std::string_view path, const std::string& value) {
    if (GameObject* o = At(object, path))
        if (auto* text = o->GetComponent<Text>()) text->Value = value;
}

void SetSprite(GameObject& object, std::string_view path, const std::string& sprite) {
    if (GameObject* o = At(object, path))
        if (auto* image = o->GetComponent<Image>()) image->Sprite = sprite;
}

void SetActiveIf(GameObject* object, bool active) {
    if (object) object->SetActive(active);
}

// Buttons and input fields are both handled, so one call works for either kind of control, and a
// null object is accepted.
void SetInteractable(GameObject* object, bool on) {
    if (!object) return;
    if (auto* button = object->GetComponent<Button>()) button->Interactable = on;
    if (auto* field = object->GetComponent<InputField>()) field->Interactable = on;
}

void PlayClick(GameObject* source) {
    if (!source) return;
    if (auto* audio = source->GetComponent<AudioSource>()) audio->Play();
}

GameObject* AskYesNo(const GameObject& templ, GameObject& parent, const std::string& question,
                     std::function<void()> onYes, GameObject* click) {
    GameObject& dialog = parent.GetScene()->Instantiate(templ, parent);
    dialog.SetName(templ.Name());
    dialog.SetActive(true);
    SetText(dialog, "txtDialogMsg", question);
    // The shared template's answer buttons show only for questions.
    SetActiveIf(dialog.FindOrNull("Box/Hint"), false);
    Scene* scene = dialog.GetScene();
    GameObject* self = &dialog;
    if (GameObject* yes = dialog.FindOrNull("ButtonYes"))
        if (yes->SetActive(true); auto* button = yes->GetComponent<Button>()) {
            button->Listeners.clear();
            // The callback is moved into the listener, so it lives in the dialog's own button.
            // Without a ButtonYes in the template it is simply dropped.
            button->Listeners.push_back([scene, self, onYes = std::move(onYes)] {
                if (self->IsPendingDestroy()) return; // answered already this frame
                // The dialog is marked before onYes runs, so a second press in the same frame
                // stops at the check above and the action runs once.
                scene->Destroy(*self);
                if (onYes) onYes();
            });
        }
    if (GameObject* no = dialog.FindOrNull("ButtonNo"))
        if (no->SetActive(true); auto* button = no->GetComponent<Button>()) {
            button->Listeners.clear();
            // Only the "no" answer clicks here. The sound for "yes" is left to the caller, which
            // may play it in onYes or before asking.
            button->Listeners.push_back([scene, self, click] {
                PlayClick(click);
                if (!self->IsPendingDestroy()) scene->Destroy(*self);
            });
        }
    return &dialog;
}

} // namespace skv::squad
