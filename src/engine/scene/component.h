// Base of every behaviour attached to a GameObject. Hooks run on the main thread
// in this order: Awake (once, when first active in the hierarchy), OnEnable,
// Start (once, before its first Update), Update (every frame while enabled and
// active), OnDisable (when deactivated), OnDestroy (once, at end-of-frame destroy).
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace skv {

class Component;
class GameObject;
class Scene;
class SceneRefs;
struct Binding;

// One operation a scene file may name on a component (a button click, an
// input edit, an animation event): its name and how to run it.
struct Operation {
    std::string_view Name;
    void (*Run)(Component& self, std::string_view argument);
};
using OperationTable = std::span<const Operation>;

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
    // The application is about to end (the window closed, the game quit, the
    // script's end), delivered like OnApplicationPause.
    virtual void OnApplicationQuit() {}

    // The operations scene files may name on this component, declared once per
    // type; the scene loader rejects a binding naming any other.
    virtual OperationTable Operations() const { return {}; }
    // Runs a named operation from the table; false when there is none.
    bool Invoke(std::string_view operation, std::string_view argument);
    const Operation* FindOperation(std::string_view name) const;

    // The bindings this component calls (for the loader's check).
    virtual std::vector<const Binding*> SceneBindings() const { return {}; }
    // The scene references this component asks for, if any (for the checks
    // that every one resolves).
    virtual const SceneRefs* References() const { return nullptr; }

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

namespace detail {
template <typename> struct MemberClass;
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...)> {
    using Type = C;
};
template <typename C, typename R, typename... A> struct MemberClass<R (C::*)(A...) const> {
    using Type = C;
};

// Runs a member function as an operation: with the binding's argument when it
// takes text, without it otherwise.
template <auto Method> void RunMember(Component& self, std::string_view argument) {
    using Type = typename MemberClass<decltype(Method)>::Type;
    Type& object = static_cast<Type&>(self);
    if constexpr (std::is_invocable_v<decltype(Method), Type&, std::string_view>)
        (object.*Method)(argument);
    else if constexpr (std::is_invocable_v<decltype(Method), Type&, std::string>)
        (object.*Method)(std::string(argument));
    else
        (object.*Method)();
}
} // namespace detail

// A table row naming a member function by its own name:
//   static constexpr Operation kOps[] = {SKV_OPERATION(LoginGamer, LoginUser)};
#define SKV_OPERATION(Type, Method)                                                                \
    ::skv::Operation { #Method, &::skv::detail::RunMember < &Type::Method> }

} // namespace skv
