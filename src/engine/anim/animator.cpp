// Animator state machine, driven by frame time.
#include "engine/anim/animator.h"

#include "engine/base/log.h"
#include "engine/scene/game_object.h"

#include <algorithm>

namespace skv {

// Plays named states on numbered layers, keeping for each layer a state name and a position from 0
// to 1. Start, Play, matched triggers and the end of a state in Update all change state through
// Enter, the one place that fires OnStateExit. States are looked up by name on every use, so an
// unknown name yields null and leaves the layer where it is.
const AnimState* Animator::FindState(const std::string& name) const {
    for (const auto& s : States)
        if (s.Name == name) return &s;
    return nullptr;
}

Animator::Layer& Animator::LayerAt(int layer) {
    if (static_cast<size_t>(layer) >= layers_.size()) layers_.resize(layer + 1);
    return layers_[layer];
}

void Animator::Start() {
    // A Play made before Start wins over the default state.
    if (!DefaultState.empty() && CurrentState(0).empty()) Enter(0, DefaultState, 0.0f);
}

void Animator::Enter(int layer, const std::string& state, float normalizedTime) {
    Layer& l = LayerAt(layer);
    const std::string left = l.State;
    l.State = state;
    l.Time = std::clamp(normalizedTime, 0.0f, 1.0f);
    // Fired last because the hook may call Play and grow layers_, which would invalidate l.
    // Restarting the same state rewinds it without an exit.
    if (!left.empty() && left != state && OnStateExit) OnStateExit(layer, left);
}

void Animator::Play(const std::string& state, int layer, float normalizedTime) {
    if (!FindState(state)) {
        SKV_LOG_WARN("Animator on {}: no state \"{}\"", Owner().Path(), state);
        return;
    }
    Enter(layer, state, normalizedTime);
}

void Animator::SetTrigger(const std::string& trigger) { triggers_.insert(trigger); }

void Animator::ResetTrigger(const std::string& trigger) { triggers_.erase(trigger); }

const std::string& Animator::CurrentState(int layer) const {
    static const std::string none;
    return static_cast<size_t>(layer) < layers_.size() ? layers_[layer].State : none;
}

float Animator::NormalizedTime(int layer) const {
    return static_cast<size_t>(layer) < layers_.size() ? layers_[layer].Time : 0.0f;
}

bool Animator::IsFinished(int layer) const {
    const AnimState* s = FindState(CurrentState(layer));
    return s && !s->Loop && NormalizedTime(layer) >= 1.0f;
}

void Animator::Update(float dt) {
    // Triggers are consumed by the first transition that matches on layer 0.
    for (auto it = triggers_.begin(); it != triggers_.end();) {
        bool used = false;
        for (const auto& t : Transitions) {
            // A trigger with no fitting transition stays set and is tried again on later frames.
            if (t.Trigger != *it || (!t.From.empty() && t.From != CurrentState(0))) continue;
            if (FindState(t.To)) Enter(0, t.To, 0.0f);
            // Spent even when the target state is unknown.
            used = true;
            break;
        }
        it = used ? triggers_.erase(it) : std::next(it);
    }
    for (size_t i = 0; i < layers_.size(); ++i) {
        Layer& l = layers_[i];
        const AnimState* s = FindState(l.State);
        if (!s) continue;
        const float length = std::max(s->Length, 1e-4f);
        // With Length 2 and Speed 1, a dt of 0.5 adds 0.25.
        l.Time += dt * Speed / length;
        if (l.Time < 1.0f) continue;
        if (s->Loop) {
            // Drops whole loops but keeps the remainder, so 2.25 becomes 0.25.
            l.Time -= static_cast<float>(static_cast<int>(l.Time));
        } else if (!s->Next.empty() && FindState(s->Next)) {
            Enter(static_cast<int>(i), s->Next, 0.0f);
        } else {
            // Holding exactly 1 keeps IsFinished true on later frames.
            l.Time = 1.0f;
        }
    }
}

OperationTable Animator::Operations() const {
    static constexpr Operation kTable[] = {
        SKV_OPERATION(Animator, SetTrigger),
        {"Play",
         [](Component& c, std::string_view state) {
             static_cast<Animator&>(c).Play(std::string(state));
         }},
    };
    return kTable;
}

} // namespace skv
