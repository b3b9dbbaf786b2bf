// Building the sandbox services' UI trees.
#include "engine/platform/sandbox_overlay.h"

#include "engine/scene/scene.h"
#include "engine/ui/rect_transform.h"

namespace skv::overlay {

namespace {
// Anchors are copied as given, while the right and bottom insets change sign, because a Place
// counts all four insets inward and OffsetMax counts along the axes. With the default anchors and
// 10 for each inset, OffsetMin is (10, 10) and OffsetMax is (-10, -10), so the rect ends 10 pixels
// inside its parent on every side.
void Lay(GameObject& o, Place p) {
    auto& rect = o.AddComponent<RectTransform>();
    rect.AnchorMin = {p.X0, p.Y0};
    rect.AnchorMax = {p.X1, p.Y1};
    rect.OffsetMin = {p.L, p.T};
    rect.OffsetMax = {-p.R, -p.B};
}
} // namespace

GameObject& Panel(Scene& scene, GameObject* parent, const std::string& name, Place place,
                  Color color, bool blocksTaps) {
    GameObject& o = scene.CreateObject(name, parent);
    Lay(o, place);
    auto& image = o.AddComponent<Image>();
    image.Tint = color;
    image.RaycastTarget = blocksTaps;
    return o;
}

GameObject& Label(Scene& scene, GameObject& parent, const std::string& name, Place place,
                  const std::string& text, int size, Color color, bool bold) {
    GameObject& o = scene.CreateObject(name, &parent);
    Lay(o, place);
    auto& label = o.AddComponent<Text>();
    label.Value = text;
    label.FontSize = size;
    label.TextColor = color;
    label.Bold = bold;
    return o;
}

GameObject& PressButton(Scene& scene, GameObject& parent, const std::string& name, Place place,
                        const std::string& caption, Color color, std::function<void()> onClick,
                        bool back) {
    // Building on Panel leaves blocksTaps at its default of true, so the button's image is a
    // raycast target.
    GameObject& o = Panel(scene, &parent, name, place, color);
    auto& button = o.AddComponent<Button>();
    button.Back = back;
    button.Listeners.push_back(std::move(onClick));
    // An empty Place means anchors 0 to 1 and no insets, so the caption's rect covers the whole
    // button.
    Label(scene, o, "Label", {}, caption, 22, colors::White, true);
    return o;
}

} // namespace skv::overlay
