// The client in its window on Xvfb, along the welcome screen's registration
// against a world: the pictures it saves show the registration panel, the
// typed call sign and e-mail, the passwords as one dot a character, and after
// registering the main screen's header with the player's name. Regions are in
// canvas units (540 x 960) scaled to the window, which Xvfb's screen shrinks.
#include "engine/render/picture.h"
#include "integration/client_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace skv::testing {
namespace {

struct Box {
    double X0, Y0, X1, Y1;
};

// The registration panel's parts (welcome.json's anchors on the 540 x 960
// canvas): the panel spans x 27-513, y 77-883.
constexpr Box kTitle{27, 93, 513, 173};
constexpr Box kFields[] = {
    {66, 206, 474, 278}, {66, 327, 474, 399}, {66, 448, 474, 520}, {66, 569, 474, 641}};
constexpr Box kRegister{124, 706, 416, 770}, kToLogin{124, 786, 416, 843};
constexpr Box kGamerName{80, 4, 324, 48}; // the main screen's header

class Shot {
public:
    explicit Shot(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        auto decoded = DecodePicture(bytes);
        if (decoded.IsError()) return;
        p_ = std::move(decoded.Value());
    }
    bool Loaded() const { return p_.Width > 0; }
    int Width() const { return p_.Width; }

    const uint8_t* At(double x, double y) const {
        const int px = std::min(p_.Width - 1, static_cast<int>(x * p_.Width / 540));
        const int py = std::min(p_.Height - 1, static_cast<int>(y * p_.Height / 960));
        return &p_.Rgba[(static_cast<size_t>(py) * p_.Width + px) * 4];
    }

    // Calls f(row, column, pixel) for each pixel of the box, row by row.
    template <typename F> void Each(const Box& b, F f) const {
        const int x0 = static_cast<int>(b.X0 * p_.Width / 540),
                  x1 = static_cast<int>(b.X1 * p_.Width / 540);
        const int y0 = static_cast<int>(b.Y0 * p_.Height / 960),
                  y1 = static_cast<int>(b.Y1 * p_.Height / 960);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                f(y - y0, x - x0, &p_.Rgba[(static_cast<size_t>(y) * p_.Width + x) * 4]);
    }

private:
    Picture p_;
};

// Text ink: the light text colour (#e8ecff) and white typed text, not the
// dim placeholders nor the blue fields and buttons.
bool Ink(const uint8_t* c) { return c[0] > 180 && c[1] > 180; }

struct InkStats {
    int Count = 0;
    int Rows = 0;     // rows with ink
    int Runs = 0;     // separate marks along the inkiest row
    double MeanX = 0; // canvas units
};

InkStats InkIn(const Shot& s, const Box& b) {
    InkStats st;
    std::vector<std::vector<bool>> rows;
    s.Each(b, [&](int y, int x, const uint8_t* c) {
        if (static_cast<int>(rows.size()) <= y) rows.emplace_back();
        rows[y].push_back(Ink(c));
        if (!Ink(c)) return;
        ++st.Count;
        st.MeanX += b.X0 + x * 540.0 / s.Width();
    });
    if (st.Count) st.MeanX /= st.Count;
    size_t inkiest = 0, most = 0;
    for (size_t y = 0; y < rows.size(); ++y) {
        const auto n = static_cast<size_t>(std::count(rows[y].begin(), rows[y].end(), true));
        if (n) ++st.Rows;
        if (n > most) most = n, inkiest = y;
    }
    for (size_t x = 0; most && x < rows[inkiest].size(); ++x)
        st.Runs += rows[inkiest][x] && (x == 0 || !rows[inkiest][x - 1]);
    return st;
}

// A flat colour (no text there) within rounding and scaling.
::testing::AssertionResult Colour(const Shot& s, double x, double y, uint32_t rgb) {
    const uint8_t* c = s.At(x, y);
    const int want[] = {static_cast<int>(rgb >> 16), static_cast<int>(rgb >> 8 & 0xff),
                        static_cast<int>(rgb & 0xff)};
    for (int i = 0; i < 3; ++i)
        if (std::abs(c[i] - want[i]) > 8)
            return ::testing::AssertionFailure()
                   << "at " << x << "," << y << ": " << int(c[0]) << " " << int(c[1]) << " "
                   << int(c[2]) << ", want #" << std::hex << rgb;
    return ::testing::AssertionSuccess();
}

constexpr uint32_t kPanel = 0x13224a, kField = 0x1d3163, kButton = 0x3b5bdb, kHeader = 0x0b1630;

TEST(WelcomeWindow, RegistrationPanelTypedFieldsThenTheMainScreenHeader) {
    if (!std::filesystem::exists(ClientProgram()))
        GTEST_SKIP() << "the client program is not built";
    auto display = VirtualDisplay::Start();
    ASSERT_TRUE(display) << "Xvfb did not start (./run setup installs it)";
    auto world = WorldHarness::Start();
    TempDir dir;
    const auto empty = dir.Path() / "empty.png", typed = dir.Path() / "typed.png",
               main = dir.Path() / "main.png";
    const std::string panel = "/Canvas/WelcomeScreen/LoginRegAnchor/RegisterPanel";
    std::ofstream(dir.Path() / "register.skv")
        << "wait-until visible " << panel << " 10s\nwait 0.5s\nscreenshot " << empty << "\n"
        << "type " << panel << "/input_username \"Spectre7\"\n"
        << "type " << panel << "/input_password \"hunter-secret-1\"\n"
        << "type " << panel << "/input_confirm_password \"hunter-secret-1\"\n"
        << "type " << panel << "/input_email \"spectre7@example.org\"\n"
        << "wait 0.5s\nscreenshot " << typed << "\n"
        << "tap " << panel << "/btnRegister\n"
        << "wait-until visible /Canvas/MainScreen 6000s\n"
        << "tap /Canvas/BonusPanel/Bonus/btnLater\n"
        << "tap /Canvas/WelcomeFromHQ/btnClose\nwait-until hidden /Canvas/WelcomeFromHQ 2s\n"
        << "screenshot " << main << "\nquit\n";
    const ClientExit run = RunClient(*world, dir.Path() / "register.skv", dir.Path() / "data",
                                     dir.Path(), display.get());
    ASSERT_EQ(run.Status, 0) << run.Output;
    ASSERT_NE(run.Output.find("x11 driver"), std::string::npos) << run.Output;

    const Shot before(empty), after(typed), home(main);
    ASSERT_TRUE(before.Loaded() && after.Loaded() && home.Loaded()) << run.Output;
    // The panel over the map, its fields and buttons.
    for (const Shot* s : {&before, &after}) {
        EXPECT_TRUE(Colour(*s, 35, 480, kPanel));
        EXPECT_FALSE(Colour(*s, 18, 480, kPanel)) << "left of the panel";
        EXPECT_TRUE(Colour(*s, 270, 875, kPanel));
        EXPECT_FALSE(Colour(*s, 270, 892, kPanel)) << "below the panel";
        EXPECT_TRUE(Colour(*s, 270, 680, kPanel));
        for (const Box& f : kFields) EXPECT_TRUE(Colour(*s, f.X1 - 8, (f.Y0 + f.Y1) / 2, kField));
        EXPECT_TRUE(Colour(*s, kToLogin.X0 + 6, kToLogin.Y0 + 6, kButton));
        // "Join the hunt" centred; both buttons carry their labels.
        const InkStats title = InkIn(*s, kTitle);
        EXPECT_GT(title.Count, 1500);
        EXPECT_NEAR(title.MeanX, 270, 20);
        EXPECT_GT(InkIn(*s, kRegister).Count, 300);
        EXPECT_GT(InkIn(*s, kToLogin).Count, 500) << "the longer label";
    }
    // Register is dimmed until the form is filled in.
    EXPECT_FALSE(Colour(before, kRegister.X0 + 6, kRegister.Y0 + 6, kButton));
    EXPECT_TRUE(Colour(after, kRegister.X0 + 6, kRegister.Y0 + 6, kButton));

    // Empty fields show only their dim placeholders (and the call sign's
    // caret); typed ones show text.
    for (const Box& f : kFields) EXPECT_LT(InkIn(before, f).Count, 150);
    const InkStats name = InkIn(after, kFields[0]), password = InkIn(after, kFields[1]),
                   confirm = InkIn(after, kFields[2]), email = InkIn(after, kFields[3]);
    EXPECT_GT(name.Count, 300);
    EXPECT_GT(email.Count, 2 * name.Count) << "spectre7@example.org is the longer text";
    // The passwords: a row of 15 dots, one per character, no taller than a
    // dot, where the text would have letters rising above them.
    for (const InkStats& masked : {password, confirm}) {
        EXPECT_EQ(masked.Runs, 15);
        EXPECT_LT(masked.Rows * 2, name.Rows);
    }

    // The main screen: the header bar with the player's name over the map.
    EXPECT_TRUE(Colour(home, 4, 76, kHeader));
    EXPECT_TRUE(Colour(home, 450, 6, kHeader));
    const InkStats gamer = InkIn(home, kGamerName);
    EXPECT_GT(gamer.Count, 400);
    EXPECT_LT(gamer.MeanX, 200) << "left-aligned next to the rank badge";
    EXPECT_FALSE(Colour(home, 40, 300, kPanel)) << "the registration panel is gone";
}

} // namespace
} // namespace skv::testing
