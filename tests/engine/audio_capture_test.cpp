// Recording into clips, the headless microphone, whose position moves with
// the frames, WAV files and the microphone that speaks one.
#include "engine/audio/audio.h"
#include "engine/audio/wav_file.h"
#include "engine/audio/wav_microphone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace skv {
namespace {

// Sound is followed from raw writes into a clip, through a microphone clocked by frames, to WAV
// bytes and a microphone that plays a WAV file. Recording keeps the write position, and the
// microphones move it by the time given to Advance, so positions follow from rate times seconds
// without real waiting. The WAV tests build their input by hand, which checks the reader
// independently of the writer.
TEST(RecordingTest, WritesFromTheStartAndWrapsOnlyWhenLooping) {
    struct Case {
        bool Loop;
        int Writes; // 3 samples each into a 5-sample clip
        int Position;
        bool StillGoing;
        std::vector<float> Clip;
    };
    // Two writes put six samples into five places. Without looping the sixth is dropped, the
    // position stays at 5 and Write returns false. With looping it lands on index 0, giving {3, 2,
    // 3, 1, 2} and position 6 mod 5 = 1. Five looping writes are 15 samples, so the position is
    // back at 0.
    for (const Case& c :
         {Case{false, 1, 3, true, {1, 2, 3, 0, 0}}, Case{false, 2, 5, false, {1, 2, 3, 1, 2}},
          Case{true, 2, 1, true, {3, 2, 3, 1, 2}}, Case{true, 5, 0, true, {2, 3, 1, 2, 3}}}) {
        Recording r(std::make_shared<AudioClip>("mic", 5, 1, 100, false), c.Loop);
        bool going = true;
        const std::vector<float> chunk{1, 2, 3};
        for (int i = 0; i < c.Writes; ++i) going = r.Write(chunk);
        std::vector<float> data(5);
        r.Clip()->GetData(data, 0);
        EXPECT_EQ(r.Position(), c.Position) << c.Loop << " " << c.Writes;
        EXPECT_EQ(going, c.StillGoing) << c.Loop << " " << c.Writes;
        EXPECT_EQ(data, c.Clip) << c.Loop << " " << c.Writes;
    }
}

TEST(HeadlessMicrophoneTest, RecordsSilenceAtThePaceOfTheFramesUntilTheClipIsFull) {
    auto audio = MakeHeadlessAudio();
    Microphone& mic = audio->Mic();
    EXPECT_FALSE(mic.Devices().empty());
    auto clip = mic.Start(mic.Devices().back(), false, 2, 11025);
    ASSERT_NE(clip, nullptr);
    EXPECT_EQ(clip->Frequency(), 11025);
    EXPECT_EQ(clip->LengthSamples(), 22050);
    EXPECT_TRUE(mic.IsRecording());
    // Thirty frames are half a second: 11025 / 2 = 5512.5 samples, hence the tolerance of one.
    for (int i = 0; i < 30; ++i) audio->Advance(1.0 / 60);
    EXPECT_NEAR(mic.GetPosition(), 5512, 1);
    // Brings the total to 2.5 s, past the end of the two-second clip.
    for (int i = 0; i < 120; ++i) audio->Advance(1.0 / 60);
    EXPECT_FALSE(mic.IsRecording()) << "a clip that does not loop ends the recording";
    EXPECT_EQ(mic.GetPosition(), 0);
    auto again = mic.Start("", true, 1, 100);
    // 1.5 s at 100 Hz is 150 samples, and 150 mod 100 leaves 50 in the one-second clip.
    audio->Advance(1.5);
    EXPECT_TRUE(mic.IsRecording());
    EXPECT_EQ(mic.GetPosition(), 50) << "a looping clip wraps";
    mic.End();
    EXPECT_FALSE(mic.IsRecording());
}

// Builds a WAV file byte by byte. The extensible form states the format twice: a general marker in
// the usual field and the real one in the extension.
std::vector<uint8_t> WavBytes(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                              const std::vector<uint8_t>& data, bool extensible = false) {
    std::vector<uint8_t> out;
    // Writes the lowest byte first, as WAV requires: 8000 is 0x1F40, so put(8000, 2) gives 0x40,
    // 0x1F.
    auto put = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto tag = [&](const char* t) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(t[i]));
    };
    const uint32_t fmtSize = extensible ? 40 : 16;
    tag("RIFF");
    put(4 + 8 + fmtSize + 8 + static_cast<uint32_t>(data.size()), 4);
    tag("WAVE");
    tag("fmt ");
    put(fmtSize, 4);
    put(extensible ? 0xFFFE : format, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    if (extensible) {
        // The size of what follows: 2 + 4 + 2 + 14 = 22 bytes. With the 16 basic bytes and this
        // field itself that makes the 40 declared above.
        put(22, 2);
        put(bits, 2);
        put(0, 4);
        put(format, 2);
        for (int i = 0; i < 14; ++i) out.push_back(0);
    }
    tag("LIST"); // a chunk the reader skips
    // The size says 3 although 4 bytes follow, because the pad byte is not counted. A reader that
    // moved on by 3 would miss the data tag.
    put(3, 4);
    out.insert(out.end(), {'a', 'b', 'c', 0}); // odd size, padded
    tag("data");
    put(static_cast<uint32_t>(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(WavFileTest, ReadsTheSampleFormatsAsMonoAndRoundTripsWhatItWrites) {
    float half = 0.5f, quarter = -0.25f;
    std::vector<uint8_t> floats(8);
    // Copies the machine's own byte order, so the case assumes a little-endian host.
    std::memcpy(floats.data(), &half, 4);
    std::memcpy(floats.data() + 4, &quarter, 4);
    struct Case {
        const char* Name;
        std::vector<uint8_t> Bytes;
        std::vector<float> Samples;
    };
    // The bytes are chosen to give exact values: 0x4000 is 16384 / 32768 = 0.5, the unsigned 8-bit
    // 192 is (192 - 128) / 128 = 0.5, and the stereo pair 0.5 and 0 averages to 0.25.
    for (const Case& c : {
             Case{"16-bit", WavBytes(1, 1, 8000, 16, {0x00, 0x40, 0x00, 0xC0}), {0.5f, -0.5f}},
             Case{"8-bit", WavBytes(1, 1, 8000, 8, {192, 64}), {0.5f, -0.5f}},
             Case{"24-bit", WavBytes(1, 1, 8000, 24, {0, 0, 0x40}), {0.5f}},
             Case{"stereo averaged", WavBytes(1, 2, 8000, 16, {0x00, 0x40, 0x00, 0x00}), {0.25f}},
             Case{"float", WavBytes(3, 1, 8000, 32, floats), {0.5f, -0.25f}},
             Case{"extensible float", WavBytes(3, 1, 8000, 32, floats, true), {0.5f, -0.25f}},
         }) {
        auto sound = ReadWav(c.Bytes);
        ASSERT_FALSE(sound.IsError()) << c.Name << ": " << sound.GetError().Message;
        EXPECT_EQ(sound->Frequency, 8000) << c.Name;
        EXPECT_EQ(sound->Samples, c.Samples) << c.Name;
    }
    const std::vector<float> samples{0.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.25f};
    auto back = ReadWav(WriteWav(samples, 11025));
    ASSERT_FALSE(back.IsError());
    EXPECT_EQ(back->Frequency, 11025);
    ASSERT_EQ(back->Samples.size(), samples.size());
    // A tolerance is used here because writing may round a sample.
    for (size_t i = 0; i < samples.size(); ++i) EXPECT_NEAR(back->Samples[i], samples[i], 1e-4);
}

TEST(WavFileTest, BrokenFilesAreErrorsNotCrashes) {
    const auto good = WavBytes(1, 1, 8000, 16, {0, 0x40, 0, 0xC0});
    std::vector<std::vector<uint8_t>> bad = {
        {},
        std::vector<uint8_t>(good.begin(), good.begin() + 20), // the format chunk cut
        WavBytes(2, 1, 8000, 4, {0, 0}),                       // ADPCM
        WavBytes(1, 0, 8000, 16, {0, 0}),                      // no channels
        WavBytes(1, 1, 0, 16, {0, 0}),                         // no rate
        WavBytes(1, 1, 999, 16, {0, 0}),                       // too slow to be sound
    };
    auto notWave = good;
    // Bytes 8 to 11 hold the form type, so this is a well-formed RIFF file of another kind.
    std::memcpy(notWave.data() + 8, "AVI ", 4);
    bad.push_back(notWave);
    for (size_t i = 0; i < bad.size(); ++i) EXPECT_TRUE(ReadWav(bad[i]).IsError()) << i;
    // A data chunk cut short keeps what is there.
    auto cut = good;
    // Leaves three of the four data bytes: one whole 16-bit sample, and half of another that must
    // be left out.
    cut.pop_back();
    auto kept = ReadWav(cut);
    ASSERT_FALSE(kept.IsError());
    EXPECT_EQ(kept->Samples.size(), 1u);
    // Random bytes after a valid header: never a crash.
    std::mt19937 random(3);
    // The fixed seed repeats the same damage on every run. The first 12 bytes are spared, so the
    // noise gets past the header check and into the chunk parsing.
    for (int round = 0; round < 200; ++round) {
        auto noisy = good;
        for (size_t j = 12; j < noisy.size(); ++j)
            if (random() % 3 == 0) noisy[j] = static_cast<uint8_t>(random());
        (void)ReadWav(noisy);
    }
}

TEST(WavMicrophoneTest, EveryRecordingSpeaksTheFileFromItsStartAtTheFramesPaceThenSilence) {
    // The random part of the name keeps test runs at the same time from sharing a file.
    const auto file = std::filesystem::temp_directory_path() /
                      ("skv-wav-mic-" + std::to_string(std::random_device()()) + ".wav");
    std::vector<float> speech(22050);
    // A ramp from 0 to 0.495 that repeats every 100 samples, so a recording that began at the
    // wrong place would generally not match.
    for (size_t i = 0; i < speech.size(); ++i) speech[i] = (i % 100) / 200.0f;
    ASSERT_FALSE(WriteWavFile(file, speech, 22050).IsError());
    auto opened = WavFileMicrophone::Open(file);
    // Deleted before anything is recorded, so the microphone must work from what Open has already
    // read.
    std::filesystem::remove(file);
    ASSERT_FALSE(opened.IsError()) << opened.GetError().Message;
    auto audio = MakeHeadlessAudio();
    audio->UseMicrophone(std::move(opened).Value());
    Microphone& mic = audio->Mic();
    ASSERT_EQ(mic.Devices().size(), 1u);
    EXPECT_TRUE(mic.Devices()[0].starts_with("wav:skv-wav-mic-"));
    // The second take must match from the first sample again, which shows that Start rewinds the
    // speech.
    for (int take = 0; take < 2; ++take) {
        auto clip = mic.Start(mic.Devices().back(), false, 2, 11025);
        ASSERT_NE(clip, nullptr);
        for (int i = 0; i < 30; ++i) audio->Advance(1.0 / 60);
        EXPECT_NEAR(mic.GetPosition(), 5512, 1) << take;
        std::vector<float> got(5512);
        clip->GetData(got, 0);
        // The expected samples go through the same writing, reading and resampling as the file, so
        // they can be compared exactly.
        const auto expected =
            Resample(ReadWav(WriteWav(speech, 22050)).Value().Samples, 22050, 11025);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << "take " << take;
        // Recording reaches 1.5 s, while the speech lasts 22050 / 22050 = 1 s, or 11025 samples at
        // the clip's rate. The check starts 100 samples after that point and stays within what has
        // been recorded.
        for (int i = 0; i < 60; ++i) audio->Advance(1.0 / 60);
        std::vector<float> after(100);
        clip->GetData(after, 11025 + 100);
        EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float s) { return s == 0.0f; }))
            << "silence after the file's end";
        mic.End();
        EXPECT_FALSE(mic.IsRecording());
    }
    EXPECT_TRUE(WavFileMicrophone::Open("/nonexistent/voice.wav").IsError());
}

} // namespace
} // namespace skv
