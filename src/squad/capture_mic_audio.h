// The push-to-talk button (CaptureMicAudio, on "Mic"): pressed, it asks the
// game server for the squad's voice channel; granted, it records the
// microphone at 11,025 samples a second and sends what it recorded in chunks
// of more than 7,648 samples (about 0.7 s) to the squad mates, for at most
// 15 seconds or until the button is let go.
#pragma once

#include "engine/scene/scene_refs.h"

#include <cstdint>
#include <memory>
#include <string>

namespace skv {

class AudioClip;
class Connection;
class Microphone;

class CaptureMicAudio final : public Component {
public:
    SKV_COMPONENT(CaptureMicAudio)
    SceneRefs Refs{"MePlayer"};
    const SceneRefs* References() const override { return &Refs; }
    // IWantToTalk (the press), StopMic (the release).
    OperationTable Operations() const override;

    void Awake() override;
    void Update(float dt) override;
    // A hidden button cannot be held: a recording ends with it.
    void OnDisable() override;

    // The press: asks for the channel unless it is busy.
    void IWantToTalk();
    // The release (or the peers went away).
    void StopMic();
    // The channel is granted ("Allowed").
    void StartMic();
    void EndVoiceCall();
    // The channel is taken: the button red, or white again.
    void RecButtonBusy();
    void RecButtonNormal();

    static constexpr int kFrequency = 11025;
    static constexpr int kRecordingSeconds = 16;
    static constexpr float kStartAfter = 0.25f; // seconds before the first chunk may go
    static constexpr float kLongestMessage = 15.0f;
    static constexpr int kChunkAbove = 7648; // samples a chunk holds more than
    // What one datagram holds at most: the receive loop reads 40,000 bytes,
    // of which the array's framing takes 28. A longer backlog (a stalled
    // frame) goes in several chunks, spaced so the listener's 100 ms copy
    // filter keeps each.
    static constexpr int kMaxChunk = (40000 - 28) / 4;
    static constexpr float kChunkSpacing = 0.15f;

    std::shared_ptr<AudioClip> myAudioClip;
    int32_t current_itr = 0;
    int32_t itr = 0;
    bool IVoiceRec = false;
    float VoiceRecTime = 0.0f;
    bool ChannelBusy = false;
    std::string DefaultMic;
    bool UserStoppedTalking = false;
    // The button is held down now (between press and release).
    bool Held = false;

private:
    Connection* Controller() const;
    Microphone* Device() const;
    void Colour(bool red);
    bool IsRed() const;
    float lastChunkAt_ = -1.0f; // VoiceRecTime of the last chunk sent
};

} // namespace skv
