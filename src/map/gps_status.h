// The readout under the GPS signal bar: the fix's accuracy in metres, copied
// from the map every refreshRate seconds and shown on its own label; in the
// simulated walk it says so, since there is no signal to show.
#pragma once

#include "engine/scene/scene_refs.h"

#include <string>

namespace skv {

class GPS_Status final : public Component {
public:
    SKV_COMPONENT(GPS_Status)
    void Update(float dt) override;

    SceneRefs Refs{"map"};
    const SceneRefs* References() const override { return &Refs; }

    float refreshRate = 0.2f;
    float error = 0.0f; // the last accuracy, metres
    float altitude = 0.0f;
    float instantVel = 0.0f; // km/h (the speedometer's; not measured here)
    bool speedometer = false;

    // The label's text: "±12 m", "no fix yet" or "simulated walk".
    static std::string TextFor(bool simulated, bool fix, float accuracy);

private:
    float sinceCopy_ = 0.0f;
};

} // namespace skv
