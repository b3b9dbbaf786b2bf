// The sandbox services' own faces: small UI trees built by code at the top of
// the current scene (the platform's sheets, above everything the game draws).
#pragma once

#include "engine/ui/widgets.h"

#include <functional>
#include <string>

namespace skv {

class GameObject;
class Scene;

namespace overlay {

// Anchors in the parent (0..1, y down) and pixel insets (left, top, right, bottom).
struct Place {
    float X0 = 0, Y0 = 0, X1 = 1, Y1 = 1;
    float L = 0, T = 0, R = 0, B = 0;
};

// A new UI object under `parent` (the scene's root when null).
GameObject& Panel(Scene& scene, GameObject* parent, const std::string& name, Place place,
                  Color color, bool blocksTaps = true);
GameObject& Label(Scene& scene, GameObject& parent, const std::string& name, Place place,
                  const std::string& text, int size, Color color, bool bold = false);
// `back`: Escape clicks it.
GameObject& PressButton(Scene& scene, GameObject& parent, const std::string& name, Place place,
                        const std::string& caption, Color color, std::function<void()> onClick,
                        bool back = false);

} // namespace overlay
} // namespace skv
