// RIFF/WAVE reading, bounds-checked.
#include "ui/wav_clip.h"

#include "engine/storage/atomic_file.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace skv {

namespace {
// Turns WAV bytes into an AudioClip of float samples. LoadWavClip reads the file and passes the
// bytes to DecodeWavClip, which walks the chunks, keeps the format fields and the sample data, and
// checks them after the walk. U32 and U16 assemble little-endian numbers byte by byte and do no
// bounds check, so their callers must make sure the bytes exist.
uint32_t U32(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 |
           static_cast<uint8_t>(b[at + 2]) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}
uint16_t U16(std::string_view b, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}
} // namespace

ErrorOr<std::shared_ptr<AudioClip>> DecodeWavClip(std::string_view b, std::string name) {
    if (b.size() < 12 || b.substr(0, 4) != "RIFF" || b.substr(8, 4) != "WAVE")
        return Error::From(name + ": not a WAV file");
    int channels = 0, rate = 0, bits = 0;
    std::string_view data;
    // Chunks start after the 12-byte header, and the walk goes on while a full 8-byte chunk header
    // fits. Unknown chunks are skipped, and the format and data chunks may come in either order.
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string_view id = b.substr(at, 4);
        const uint32_t size = U32(b, at + 4);
        // Compares with the bytes that remain instead of adding to the offset, so a huge size
        // cannot wrap round and pass.
        if (size > b.size() - at - 8) return Error::From(name + ": a chunk runs past the end");
        const std::string_view body = b.substr(at + 8, size);
        if (id == "fmt ") {
            // At least 16 bytes are needed because the last field read ends at byte 16; format tag
            // 1 is plain PCM.
            if (size < 16 || U16(body, 0) != 1) return Error::From(name + ": not PCM");
            channels = U16(body, 2);
            rate = static_cast<int>(U32(body, 4));
            bits = U16(body, 14);
        } else if (id == "data") {
            data = body;
        }
        // Chunks are padded to an even length, so one of 5 bytes advances by 14: 8 of header, 5 of
        // body and 1 of padding.
        at += 8 + size + (size & 1);
    }
    if (bits != 16 || channels < 1 || channels > 2 || rate < 1000 || rate > 192000)
        return Error::From(name + ": needs 16-bit PCM, 1 or 2 channels");
    if (data.empty()) return Error::From(name + ": no samples");
    // A trailing partial frame is dropped: 10 bytes of stereo give 2 frames of 4 bytes.
    const int frames = static_cast<int>(data.size() / (2 * channels));
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(U16(data, i * 2)) / 32768.0f;
    auto clip = std::make_shared<AudioClip>(std::move(name), frames, channels, rate, false);
    clip->SetData(samples, 0);
    return clip;
}

ErrorOr<std::shared_ptr<AudioClip>> LoadWavClip(const std::filesystem::path& file,
                                                std::string name) {
    SKV_TRY_ASSIGN(auto bytes, storage::ReadWholeFile(file));
    if (!bytes) return Error::From("cannot read " + file.string());
    return DecodeWavClip(*bytes, std::move(name));
}

} // namespace skv
