// A small state-machine animator: named states with lengths, played on layers
// at a normalised time, triggers that move between states, and a hook that
// fires when a state is left.
#pragma once

#include "engine/scene/component.h"

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace skv {

struct AnimState {
    std::string Name;
    float Length = 1.0f; // seconds
    bool Loop = false;
    std::string Next; // state entered when a non-looping state ends; empty = stay
};

struct AnimTransition {
    std::string Trigger;
    std::string From; // "" = any state
    std::string To;
};

class Animator final : public Component {
public:
    SKV_COMPONENT(Animator)

    std::vector<AnimState> States;
    std::vector<AnimTransition> Transitions;
    std::string DefaultState;
    float Speed = 1.0f;
    // Called with (layer, state left). Not copied meaningfully into copies:
    // owners set it after instantiating.
    std::function<void(int, const std::string&)> OnStateExit;

    void Start() override;
    void Update(float dt) override;

    // Plays `state` on `layer` from `normalizedTime` (0..1). Unknown states
    // are logged and ignored.
    void Play(const std::string& state, int layer = 0, float normalizedTime = 0.0f);
    void SetTrigger(const std::string& trigger);
    // Scene bindings: "SetTrigger" and "Play" with the trigger or state.
    OperationTable Operations() const override;
    void ResetTrigger(const std::string& trigger);

    const std::string& CurrentState(int layer = 0) const;
    float NormalizedTime(int layer = 0) const;
    bool IsFinished(int layer = 0) const; // a non-looping state at its end

private:
    struct Layer {
        std::string State;
        float Time = 0.0f; // normalised
    };
    const AnimState* FindState(const std::string& name) const;
    Layer& LayerAt(int layer);
    void Enter(int layer, const std::string& state, float normalizedTime);

    std::vector<Layer> layers_;
    std::unordered_set<std::string> triggers_;
};

} // namespace skv
