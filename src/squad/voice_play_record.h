// What the squad voice playback played, kept and written to a WAV file
// (`audio.voice_record_file`): each message's samples in the order they were
// heard, one message after another. For listening back and for tests that
// compare what came out with what went in.
#pragma once

#include <filesystem>
#include <vector>

namespace skv {

class AudioClip;

class VoicePlayRecord {
public:
    static constexpr int kFrequency = 11025;

    explicit VoicePlayRecord(std::filesystem::path file) : file_(std::move(file)) {}

    // The playback has reached `position` in `clip`, of which `written`
    // samples hold the message: what lies between the last call and there is
    // added. A new clip starts from its beginning.
    void Follow(const AudioClip& clip, int position, int written);
    // The message ended: the file is written again with everything so far.
    void EndMessage();

    const std::vector<float>& Played() const { return played_; }

private:
    std::filesystem::path file_;
    std::vector<float> played_;
    const AudioClip* clip_ = nullptr;
    int heard_ = 0;
};

} // namespace skv
