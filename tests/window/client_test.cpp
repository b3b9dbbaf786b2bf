// The client in its window build, driven by scripts on SDL's offscreen driver
// (Mesa's software GL, no X server): the pictures it saves show the start
// scene where its layout puts it, F12 saves to the pictures folder, and the
// headless build still skips screenshots.
#include "window/screenshot.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdio>
#include <iterator>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// The ClientTest cases write a script, run the built client as a child process and judge it from
// outside: by exit status, by captured console text and by the PNG files it leaves. The fixture
// gives a test its own temporary folder, which holds the script, the settings, data and cache
// paths and the output. ReadPng loads a saved picture back, and Dark and InkIn reduce its pixels
// to answers and counts. Run replaces output_ on each call, so a check of that text belongs after
// the run it is about.
struct Picture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
    // Pixels lie row by row, four bytes each: in a picture 540 wide, (5, 5) starts at byte (5 *
    // 540 + 5) * 4 = 10820. There is no bounds check, so callers check the picture's size first.
    const uint8_t* At(int x, int y) const {
        return &Rgba[(static_cast<size_t>(y) * Width + x) * 4];
    }
};

// A missing file gives a Picture of width 0 with no pixels, so a caller's check for 540 fails
// before At is used.
Picture ReadPng(const fs::path& file) {
    Picture p;
    int n = 0;
    // The last argument asks for four channels whatever the file holds, which the size computed
    // below relies on; n receives the file's own channel count and is not used.
    unsigned char* data = stbi_load(file.c_str(), &p.Width, &p.Height, &n, 4);
    if (!data) return p;
    p.Rgba.assign(data, data + static_cast<size_t>(p.Width) * p.Height * 4);
    stbi_image_free(data);
    return p;
}

class ClientTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep test programs that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("skv_client_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier run that was cut short is
        // cleared first.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Single quotes keep the shell from touching spaces, dollar signs and the double quotes that
    // setting values carry. The text must hold no single quote itself, since that would end the
    // quoting early.
    static std::string Quote(const std::string& s) { return "'" + s + "'"; }

    // Runs the client with a script; returns its exit status. Its output is
    // kept in output_.
    int Run(const std::string& script, const std::vector<std::string>& args,
            const std::string& env = "", bool offscreen = true) {
        const fs::path scriptFile = dir_ / "test.skv";
        // The unnamed stream closes at the end of this statement, so the script is completely on
        // disk before the client starts.
        std::ofstream(scriptFile) << script;
        // The caller's env comes after the defaults because a later assignment wins:
        // SDL_AUDIODRIVER=alsa there replaces the dummy driver. Without offscreen, the variables
        // that could lead to a display are removed instead, whatever the tester's own session has
        // set.
        std::string cmd =
            std::string(offscreen ? "env SDL_VIDEODRIVER=offscreen"
                                  : "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY") +
            " SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=" + Quote((dir_ / "config").string()) + " " +
            env + " " + Quote(SKV_CLIENT) + " --script " + Quote(scriptFile.string()) + " --set " +
            Quote("paths.data_dir=\"" + (dir_ / "data").string() + "\"") + " --set " +
            Quote("paths.cache_dir=\"" + (dir_ / "cache").string() + "\"");
        for (const auto& a : args) cmd += " " + Quote(a);
        // Standard output is redirected first and standard error then joins it, so both end up in
        // the one file.
        cmd += " > " + Quote((dir_ / "out.txt").string()) + " 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream in(dir_ / "out.txt");
        std::stringstream text;
        text << in.rdbuf();
        output_ = text.str();
        // std::system returns a wait status, not the exit code itself: a client that quits with 3
        // gives 768 on Linux, which is unpacked to 3 here. No exit code is negative, so -1 cannot
        // be mistaken for one.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
    std::string output_;
};

// The welcome screen's black, within a rounding step.
bool Dark(const uint8_t* p) { return p[0] + p[1] + p[2] <= 12; }

struct Ink {
    int Count = 0;
    // The average column of the counted pixels, or 0 when there are none.
    double MeanX = 0;
};

// Light pixels (text on the dark panel) in a band of rows.
Ink InkIn(const Picture& p, int y0, int y1) {
    // Row y0 is included and y1 is not. MeanX first gathers the sum of the columns and becomes
    // their mean at the end: ink at 100, 102 and 104 gives 306 / 3 = 102.
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < p.Width; ++x) {
            const uint8_t* c = p.At(x, y);
            // The three channels together must exceed 231, so a grey of 77, 77, 77 is not counted
            // and one of 78, 78, 78 is.
            if (c[0] + c[1] + c[2] > 11 + 22 + 48 + 150) {
                ++ink.Count;
                ink.MeanX += x;
            }
        }
    if (ink.Count) ink.MeanX /= ink.Count;
    return ink;
}

TEST_F(ClientTest, TheStartSceneShowsTheSplashTitleOnBlack) {
    const fs::path shot = dir_ / "start.png";
    ASSERT_EQ(Run("wait-until visible /Canvas/WelcomeScreen/SplashVideo 5s\nwait 1s\nscreenshot " +
                      shot.string() + "\nquit\n",
                  {"--fast"}),
              0)
        << output_;
    const Picture p = ReadPng(shot);
    // Both sizes are asserted because the points and row bands below index the pixels unchecked.
    ASSERT_EQ(p.Width, 540) << output_;
    ASSERT_EQ(p.Height, 960);
    for (auto [x, y] : {std::pair{5, 5}, {270, 200}, {5, 954}, {534, 954}, {270, 700}})
        EXPECT_TRUE(Dark(p.At(x, y))) << x << "," << y;
    // "Skelvora" centred a little above the middle, the smaller subtitle
    // under it, nothing between it and the loading line at the bottom.
    const Ink title = InkIn(p, 336, 432), subtitle = InkIn(p, 470, 540), empty = InkIn(p, 560, 850);
    EXPECT_GT(title.Count, 1500);
    // 270 is the middle of the 540 columns, so the title's average column may lie from 245 to 295.
    EXPECT_NEAR(title.MeanX, 270, 25);
    EXPECT_GT(subtitle.Count, 150);
    EXPECT_LT(subtitle.Count, title.Count) << "the subtitle is the smaller text";
    EXPECT_EQ(empty.Count, 0);
}

TEST_F(ClientTest, F12SavesAPictureInThePicturesFolderAndSaysWhere) {
    // A folder of the test's own, so that F12 writes nothing into the tester's real pictures.
    const fs::path pictures = dir_ / "Pictures";
    fs::create_directories(pictures);
    ASSERT_EQ(Run("wait 2\npress f12\nwait 2\nquit\n", {"--fast"},
                  "XDG_PICTURES_DIR=" + Quote(pictures.string())),
              0)
        << output_;
    std::vector<fs::path> saved;
    // The test made only the parent folder, so the client has to create this subfolder; if it did
    // not, the iterator throws and the test fails.
    for (const auto& e : fs::directory_iterator(pictures / "Skelvora")) saved.push_back(e.path());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].extension(), ".png");
    // The file's name is not known beforehand: it is taken from the folder and then looked for in
    // the client's message.
    EXPECT_NE(output_.find("screenshot saved to " + saved[0].string()), std::string::npos)
        << output_;
    EXPECT_EQ(ReadPng(saved[0]).Width, 540);
}

TEST_F(ClientTest, F12FollowsThePicturesFolderOfUserDirs) {
    // As `xdg-user-dir PICTURES` reads it: the user-dirs file in the config
    // folder, "$HOME/..." relative to the home folder.
    const fs::path home = dir_ / "home", pictures = home / "Bilder";
    fs::create_directories(pictures);
    fs::create_directories(dir_ / "config");
    // Run points XDG_CONFIG_HOME at this config folder. The desktop entry comes first, so taking
    // just any entry would give the wrong folder.
    std::ofstream(dir_ / "config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
           "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    // The variable is emptied so that a value from the tester's session cannot win over the file.
    ASSERT_EQ(Run("wait 2\npress f12\nwait 2\nquit\n", {"--fast"},
                  "XDG_PICTURES_DIR= HOME=" + Quote(home.string())),
              0)
        << output_;
    // Asserted first, because iterating over a missing folder would throw instead of showing the
    // client's output.
    ASSERT_TRUE(fs::is_directory(pictures / "Skelvora")) << output_;
    EXPECT_EQ(std::distance(fs::directory_iterator(pictures / "Skelvora"), {}), 1) << output_;
}

TEST(PicturesFolder, ReadFromTheUserDirsFileAsXdgUserDirDoes) {
    const fs::path home = "/home/hunter";
    // Each row pairs the file's text with the expected folder, where an empty path means that no
    // folder was found. In the second row the file's \" becomes a plain quote and the spaces
    // around the entry are dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/hunter/Pictures"},
        {"  XDG_PICTURES_DIR=\"$HOME/My \\\"Shots\\\"\"  \n", "/home/hunter/My \"Shots\""},
        {"XDG_PICTURES_DIR=\"/srv/pictures\"\n", "/srv/pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/\"\n", ""},      // switched off: the home folder itself
        {"XDG_PICTURES_DIR=\"$HOMEWORK/x\"\n", ""}, // not $HOME
        {"XDG_PICTURES_DIR=relative\n", ""},        // not quoted
        {"# XDG_PICTURES_DIR=\"$HOME/No\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n", ""},
    };
    for (const auto& [text, want] : cases)
        EXPECT_EQ(skv::PicturesDirFromUserDirs(text, home), fs::path(want)) << text;
}

TEST_F(ClientTest, WithoutASoundCardALSAStaysOffTheConsole) {
    // Real time (sound opens only then) on ALSA; this machine may have no
    // card, and then ALSA's own complaints must not reach the console.
    ASSERT_EQ(Run("wait 10\nquit\n", {}, "SDL_AUDIODRIVER=alsa"), 0) << output_;
    // ALSA's library starts its own error messages with this text and writes them to standard
    // error, which Run captures too.
    EXPECT_EQ(output_.find("ALSA lib"), std::string::npos) << output_;
    EXPECT_NE(output_.find("audio: "), std::string::npos) << "the log still says what sound does";
}

TEST_F(ClientTest, VersionAndUnknownSettingsByName) {
    // The setting is misspelt on purpose; the exit status of 0 shows that an unknown name is
    // reported without ending the run.
    ASSERT_EQ(Run("quit\n", {"--fast", "--headless", "--set", "client.log_levle=\"debug\""}), 0);
    EXPECT_NE(output_.find("unknown setting client.log_levle (did you mean client.log_level?)"),
              std::string::npos)
        << output_;
    // Started directly, since Run would add a script and settings to the command.
    const std::string version = Quote(SKV_CLIENT) + " --version";
    FILE* pipe = ::popen(version.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128] = {};
    ASSERT_NE(std::fgets(line, sizeof line, pipe), nullptr);
    EXPECT_EQ(::pclose(pipe), 0);
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // line's beginning.
    EXPECT_EQ(std::string(line).rfind("skelvora ", 0), 0u) << line;
    EXPECT_NE(std::string(line).find('.'), std::string::npos) << line;
}

TEST_F(ClientTest, TheLookBookDrawsTypedTextAndTheMap) {
    const fs::path before = dir_ / "before.png", after = dir_ / "after.png";
    ASSERT_EQ(Run("wait 2\nscreenshot " + before.string() +
                      "\ntype /Canvas/Dialog/Note \"Meet at the mill\"\nexpect text "
                      "/Canvas/Dialog/Note \"Meet at the mill\"\n"
                      "screenshot " +
                      after.string() + "\nquit\n",
                  {"--fast", "--scene", "Showcase"}),
              0)
        << output_;
    const Picture a = ReadPng(before), b = ReadPng(after);
    ASSERT_EQ(a.Width, 540) << output_;
    ASSERT_EQ(b.Width, 540);
    // The note field (rows 766-816 of the dialog): the dim placeholder first,
    // then brighter typed text.
    auto bright = [](const Picture& p) {
        int n = 0;
        // Counts pixels whose red and green both exceed 200, in 30 rows of 410 columns, 12300 in
        // all.
        for (int y = 760; y < 790; ++y)
            for (int x = 70; x < 480; ++x) n += p.At(x, y)[0] > 200 && p.At(x, y)[1] > 200;
        return n;
    };
    EXPECT_LT(bright(a), 20);
    EXPECT_GT(bright(b), 200);
    // The demo map is under the markers: the screen's middle is not the
    // empty background.
    const uint8_t* mid = b.At(150, 560);
    EXPECT_FALSE(mid[0] == 5 && mid[1] == 10 && mid[2] == 24);
}

TEST_F(ClientTest, WithoutGpsdTheGameSaysWhyAndHowToWalkThenQuits) {
    // Port 1: nothing answers there, as when gpsd is not installed.
    const int status =
        Run("wait-until visible /Canvas/LocationFailedDBox 20s\n"
            "expect text-contains /Canvas/LocationFailedDBox/txtMsg \"gpsd does not answer at "
            "127.0.0.1:1\"\n"
            "expect text-contains /Canvas/LocationFailedDBox/txtMsg "
            "\"--set location.source='\\\"sim\\\"'\"\n"
            "wait 10s\nquit 9\n",
            {"--fast", "--set", "location.source=\"gpsd\"", "--set", "location.gpsd_port=1"});
    // The script's own quit would give 9, so a status of 3 shows that the game ended first, by
    // itself.
    EXPECT_EQ(status, 3) << "the game quits on its own, 4 seconds later, as before\n" << output_;
    EXPECT_NE(output_.find("skelvora: The location service failed to start: gpsd does not answer"),
              std::string::npos)
        << output_;
    EXPECT_NE(output_.find("set source = \"sim\" under [location]"), std::string::npos) << output_;
}

TEST_F(ClientTest, HeadlessRunsSkipScreenshotsWithANotice) {
    const fs::path shot = dir_ / "never.png";
    // The status of 0 matters as well: a skipped screenshot does not count as a failed script
    // step.
    ASSERT_EQ(Run("screenshot " + shot.string() + "\nquit\n", {"--headless", "--fast"}), 0)
        << output_;
    EXPECT_FALSE(fs::exists(shot));
    EXPECT_NE(output_.find("screenshot skipped"), std::string::npos) << output_;
}

TEST_F(ClientTest, WithoutADisplayTheClientSaysSoAndPlaysHeadless) {
    const fs::path shot = dir_ / "never.png";
    // No --headless is passed here, so the fallback has to be the client's own decision.
    ASSERT_EQ(Run("expect visible /Canvas/WelcomeScreen\nscreenshot " + shot.string() + "\nquit\n",
                  {"--fast"}, "", false),
              0)
        << output_;
    EXPECT_NE(output_.find("no display found"), std::string::npos) << output_;
    EXPECT_NE(output_.find("running headless"), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(shot));
}

} // namespace
