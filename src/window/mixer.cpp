// Linear-interpolating mixer.
#include "window/mixer.h"

#include <algorithm>
#include <cmath>

namespace skv {

namespace {

// Mixes voices into one interleaved output buffer at the device rate. MixVoices calls MixOne for
// each voice, which works in runs: it finds how many output frames the clip can fill before its
// end, fetches the source samples for them into scratch, and adds them with linear interpolation.
// The sum is clamped after the last voice. A voice's position and playing flag are shared with the
// game, so the new position is written back conditionally.
void MixOne(std::span<float> out, MixFormat format, Voice& voice, bool masterMute,
            std::vector<float>& scratch) {
    const auto clip = voice.Clip.load();
    if (!clip || !voice.Playing || voice.Paused) return;
    const int cc = clip->Channels();
    const long length = clip->LengthSamples();
    // Source frames per output frame: a 44100 Hz clip on a 48000 Hz device moves 0.91875 each
    // time.
    const double step = static_cast<double>(clip->Frequency()) / format.Frequency;
    const float gain =
        (masterMute || voice.Mute) ? 0.0f : std::clamp(voice.Volume.load(), 0.0f, 1.0f);
    const bool loop = voice.Loop;
    const size_t frames = out.size() / format.Channels;

    double start = voice.Position;
    double pos = start;
    bool playing = true;
    size_t frame = 0;
    while (frame < frames) {
        if (length <= 0) {
            playing = false;
            break;
        }
        // At the end a looping clip wraps and keeps the fraction it overshot by, so the loop stays
        // in time; another clip stops, and the rest of the buffer gets nothing from it.
        if (pos >= length) {
            if (!loop) {
                playing = false;
                break;
            }
            pos = std::fmod(pos, static_cast<double>(length));
        }
        // The frames this clip can fill before its end.
        const size_t avail = static_cast<size_t>(std::ceil((length - pos) / step));
        // With length 100, position 98 and step 0.5, four frames fit: 98, 98.5, 99 and 99.5. The
        // minimum of one guarantees that the loop advances.
        const size_t n = std::max<size_t>(1, std::min(frames - frame, avail));
        const long first = static_cast<long>(pos);
        // One sample past the last position is fetched for interpolation, but not beyond the clip;
        // there the final sample serves as its own neighbour.
        const long last = std::min(length - 1, static_cast<long>(pos + (n - 1) * step) + 1);
        scratch.resize(static_cast<size_t>(last - first + 1) * cc);
        // A silent voice skips the sample work, yet its position still advances below, so unmuting
        // resumes at the right place.
        if (gain > 0.0f) {
            clip->GetData(scratch, static_cast<int>(first * cc));
            for (size_t k = 0; k < n; ++k) {
                const double p = pos + k * step;
                const long i0 = static_cast<long>(p) - first;
                const long i1 = std::min(i0 + 1, last - first);
                const float frac = static_cast<float>(p - std::floor(p));
                float* dst = &out[(frame + k) * format.Channels];
                for (int ch = 0; ch < format.Channels; ++ch) {
                    // A mono clip feeds its one channel to every output channel.
                    const int src = std::min(ch, cc - 1);
                    const float a = scratch[i0 * cc + src], b = scratch[i1 * cc + src];
                    dst[ch] += (a + (b - a) * frac) * gain;
                }
            }
        }
        frame += n;
        pos += n * step;
    }
    if (!playing) {
        voice.Playing = false;
        pos = 0;
    }
    // The game may have restarted the voice while this buffer was mixed: its
    // new position wins.
    voice.Position.compare_exchange_strong(start, pos);
}

} // namespace

void MixVoices(std::span<float> out, MixFormat format,
               std::span<const std::shared_ptr<Voice>> voices, bool masterMute,
               std::vector<float>& scratch) {
    if (format.Channels <= 0 || format.Frequency <= 0) return;
    for (const auto& voice : voices)
        if (voice) MixOne(out, format, *voice, masterMute, scratch);
    // Clamping waits for the full sum, because a loud partial sum may still be brought down by a
    // later voice; 0.8 and 0.7 together end at 1.
    for (float& s : out) s = std::clamp(s, -1.0f, 1.0f);
}

} // namespace skv
