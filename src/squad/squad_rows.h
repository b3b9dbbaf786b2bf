// Small helpers of the squad screens: rows made from templates and stacked
// in their list, child labels and pictures, the click sound and the yes/no
// confirmation dialog.
#pragma once

#include "engine/scene/game_object.h"
#include "engine/scene/scene.h"
#include "engine/ui/widgets.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace skv::squad {

// The child named `name` that is not about to be destroyed, or null.
GameObject* LiveChild(const GameObject& parent, std::string_view name);
// The live children of `list`, in order.
std::vector<GameObject*> LiveChildren(const GameObject& list);
// Objects with `tag` that are not about to be destroyed.
std::vector<GameObject*> LiveWithTag(Scene& scene, std::string_view tag);

// A copy of `templ` as the last child of `list`, named `name`, shown.
GameObject& AddRow(const GameObject& templ, GameObject& list, const std::string& name);
// Places the live rows of `list` one under the other, `height` pixels each.
void StackRows(GameObject& list, float height);
// Destroys every child of `list`.
void ClearRows(GameObject& list);

// The Text of the child at `path` (or of the object itself for an empty path).
void SetText(GameObject& object, std::string_view path, const std::string& value);
void SetSprite(GameObject& object, std::string_view path, const std::string& sprite);
void SetActiveIf(GameObject* object, bool active);
void SetInteractable(GameObject* object, bool on);

// Plays the click sound when the source is there.
void PlayClick(GameObject* source);

// A copy of the confirmation template under `parent` asking `question`.
// "ButtonYes" runs `onYes` and destroys the copy; "ButtonNo" only closes it
// (with the click sound). Returns the copy.
GameObject* AskYesNo(const GameObject& templ, GameObject& parent, const std::string& question,
                     std::function<void()> onYes, GameObject* click);

} // namespace skv::squad
