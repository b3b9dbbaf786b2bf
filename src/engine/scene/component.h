// Base of every behaviour attached to a GameObject. Hooks run on the main thread
// in this order: Awake (once, when first active in the hierarchy), OnEnable,
// Start (once, before its first Update), Update (every frame while enabled and
// active), OnDisable (when deactivated), OnDestroy (once, at end-of-frame destroy).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace skv {

class GameObject;
class Scene;

class Component {
public:
    virtual ~Component() = default;

    // The registered type name ("Text", "Button", "Connection").
    virtual std::string_view TypeName() const = 0;

    // An independent copy for instantiation; references to other objects are
    // re-pointed by the caller where it matters.
    virtual std::unique_ptr<Component> Clone() const = 0;

    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    virtual void Update(float /*dt*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    // The application went to the background (true) or came back (false),
    // delivered to every awake component of an active object.
    virtual void OnApplicationPause(bool /*paused*/) {}

    // A named operation bound from the scene file (button clicks, input edits).
    // Returns false when this component has no such operation.
    virtual bool Invoke(std::string_view /*operation*/, std::string_view /*argument*/) {
        return false;
    }

    GameObject& Owner() const { return *owner_; }
    Scene& GetScene() const;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

private:
    friend class GameObject;
    friend class Scene;
    GameObject* owner_ = nullptr;
    bool enabled_ = true;
    bool awoken_ = false;
    bool started_ = false;
    bool enabledNotified_ = false;
};

// Implements TypeName and Clone for a component class that is copyable.
#define SKV_COMPONENT(Type)                                                                        \
    static constexpr std::string_view kTypeName = #Type;                                           \
    std::string_view TypeName() const override { return kTypeName; }                               \
    std::unique_ptr<::skv::Component> Clone() const override {                                     \
        return std::make_unique<Type>(*this);                                                      \
    }

} // namespace skv
