// The RIFF/WAVE reader and writer.
#include "engine/audio/wav_file.h"

#include "engine/storage/atomic_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace skv {

namespace {

// A file of more than this is refused before it is read (about 45 minutes
// of CD sound; a push-to-talk stand-in is seconds long).
constexpr uintmax_t kMaxFileBytes = 512u << 20;

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// Means that the real format stands further on in the chunk, at byte 24.
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Values are put together byte by byte, lowest first, so neither the alignment of p nor the byte
// order of the machine matters.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
    // The casts come before the shifts because a top byte of 128 or more, shifted by 24, would not
    // fit an int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Turns one sample into a float from -1 to 1. It checks nothing itself: ReadWav has already
// accepted the format and width and made sure that the bytes are there.
float SampleAt(const uint8_t* p, uint16_t format, int bits) {
    if (format == kFormatFloat) {
        float f;
        std::memcpy(&f, p, 4);
        // A NaN or infinity becomes silence; otherwise it would spoil the average of its whole
        // frame.
        return std::isfinite(f) ? std::clamp(f, -1.0f, 1.0f) : 0.0f;
    }
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned around 128: 0 gives -1, 128 gives 0 and 255 gives about
        // 0.992.
        return (static_cast<int>(p[0]) - 128) / 128.0f;
    case 16:
        return static_cast<int16_t>(U16(p)) / 32768.0f;
    case 24: {
        int32_t v = static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16));
        // Carries the sign of a 24-bit value into 32 bits: 0xFFFFFF is 16777215, and less 16777216
        // that is -1.
        if (v & 0x800000) v -= 0x1000000;
        return static_cast<float>(v) / 8388608.0f;
    }
    default:
        return static_cast<float>(static_cast<int32_t>(U32(p))) / 2147483648.0f;
    }
}

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

} // namespace

// Walks the chunks after the 12-byte header, remembers the format, skips chunks it does not know
// and returns at the first data chunk.
ErrorOr<WavSound> ReadWav(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return Error::From("not a RIFF/WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    size_t at = 12;
    // The subtraction cannot wrap, because at never moves past the end of the bytes.
    while (bytes.size() - at >= 8) {
        const uint8_t* chunk = bytes.data() + at;
        const uint32_t size = U32(chunk + 4);
        const size_t body = at + 8;
        // The size comes from the file, so it is compared with what remains; adding it to body
        // could overflow a 32-bit size_t.
        if (size > bytes.size() - body) {
            // A data chunk cut short (a recording that was not closed) keeps
            // what is there; any other chunk is broken.
            if (std::memcmp(chunk, "data", 4) != 0) return Error::From("a chunk runs past the end");
        }
        const size_t length = std::min<size_t>(size, bytes.size() - body);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return Error::From("the format chunk is short");
            format = U16(bytes.data() + body);
            channels = U16(bytes.data() + body + 2);
            rate = U32(bytes.data() + body + 4);
            bits = U16(bytes.data() + body + 14);
            if (format == kFormatExtensible) {
                // The sub-format's two bytes at 24 and 25 need a chunk of at least 26.
                if (length < 26) return Error::From("the extensible format chunk is short");
                format = U16(bytes.data() + body + 24); // the sub-format's first two bytes
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // The samples cannot be decoded without their width and channel count, so the format
            // chunk has to come first.
            if (!haveFormat) return Error::From("the data comes before its format");
            const bool pcm =
                format == kFormatPcm && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
            const bool real = format == kFormatFloat && bits == 32;
            if (!pcm && !real)
                return Error::From("unsupported sample format " + std::to_string(format) + " of " +
                                   std::to_string(bits) + " bits");
            // Together with the width check this keeps frameBytes above zero for the division
            // below.
            if (channels == 0 || channels > 32) return Error::From("bad channel count");
            if (rate < 1000 || rate > 384000) return Error::From("bad sample rate");
            const size_t frameBytes = static_cast<size_t>(bits / 8) * channels;
            // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames of 4
            // bytes. An empty data chunk gives a sound without samples, not an error.
            const size_t frames = length / frameBytes;
            WavSound sound;
            sound.Frequency = static_cast<int>(rate);
            sound.Samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                float sum = 0.0f;
                const uint8_t* frame = bytes.data() + body + i * frameBytes;
                for (int c = 0; c < channels; ++c)
                    sum += SampleAt(frame + static_cast<size_t>(c) * (bits / 8), format, bits);
                // Dividing by the channel count keeps the mix within -1 to 1.
                sound.Samples[i] = sum / channels;
            }
            return sound;
        }
        // Chunks are padded to an even size.
        const size_t next = body + length + (length & 1);
        // An odd last chunk without its padding byte puts next one past the end, which ends the
        // walk. The first test stops it if the sum wraps.
        if (next <= at || next > bytes.size()) break;
        at = next;
    }
    return Error::From("no data chunk");
}

ErrorOr<WavSound> ReadWavFile(const std::filesystem::path& file) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec) return Error::From("cannot read " + file.string() + ": " + ec.message());
    if (size > kMaxFileBytes) return Error::From(file.string() + " is too large for a WAV file");
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    // A file that has become shorter since its size was taken fails here instead of leaving zeros
    // at the end.
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size)))
        return Error::From("cannot read " + file.string());
    auto sound = ReadWav(bytes);
    if (sound.IsError()) return Error::From(file.string() + ": " + sound.GetError().Message);
    return sound;
}

// Builds a 44-byte header and the samples in memory. For 100 samples the data is 200 bytes, the
// size in the RIFF header 236 and the whole file 244.
std::vector<uint8_t> WriteWav(std::span<const float> samples, int frequency) {
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // Counts everything after this field: the other 36 header bytes and the data.
    Put32(out, 36 + dataBytes);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, kFormatPcm);
    Put16(out, 1);
    Put32(out, static_cast<uint32_t>(frequency));
    // Bytes a second, then bytes a frame and bits a sample; one channel of 16 bits takes 2 bytes a
    // frame.
    Put32(out, static_cast<uint32_t>(frequency) * 2);
    Put16(out, 2);
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, dataBytes);
    for (float s : samples) {
        // Clamping comes before scaling so that the result fits 16 bits: -1 becomes -32767 and 1
        // becomes 32767.
        const float c = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
        Put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0f))));
    }
    return out;
}

ErrorOr<void> WriteWavFile(const std::filesystem::path& file, std::span<const float> samples,
                           int frequency) {
    const auto bytes = WriteWav(samples, frequency);
    return storage::WriteFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<float> Resample(std::span<const float> samples, int from, int to) {
    // A rate of zero or less also returns the samples unchanged, which keeps the divisions below
    // valid.
    if (from <= 0 || to <= 0 || from == to || samples.empty())
        return {samples.begin(), samples.end()};
    // Input samples per output sample. From 8,000 to 16,000 Hz it is 0.5, so 10 samples become 20
    // and output 1 lies halfway between inputs 0 and 1.
    const double step = static_cast<double>(from) / to;
    const auto count = static_cast<size_t>(static_cast<double>(samples.size()) / step);
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double x = static_cast<double>(i) * step;
        const auto j = static_cast<size_t>(x);
        const double f = x - static_cast<double>(j);
        const float a = samples[std::min(j, samples.size() - 1)];
        // The last input has no successor, so it is blended with itself.
        const float b = samples[std::min(j + 1, samples.size() - 1)];
        out[i] = static_cast<float>(a + (b - a) * f);
    }
    return out;
}

} // namespace skv
