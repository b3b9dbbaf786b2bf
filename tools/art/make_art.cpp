// skv_art: draws the game's pictures with Cairo into assets/sprites (rank
// badges, the UI skin, map markers, the splash logo, the mute icons, the
// desktop icon, the frames of the briefing video). The
// output is committed; run it again after changing a drawing:
//   build/dev/tools/skv_art assets/sprites
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;

// Channels run from 0 to 1, the range Cairo's colour calls take.
struct Rgb {
    double R, G, B;
};

// Takes 0xRRGGBB and ignores higher bits. 0x3a6df0 splits into 58, 109 and 240, giving about
// 0.227, 0.427 and 0.941.
Rgb Hex(unsigned v) {
    return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}

// Replaces whatever source the context had, a gradient included, and stays in force until the next
// source is set.
void Source(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.R, c.G, c.B, a); }

// Blends each channel linearly: t = 0 gives a, t = 1 gives b. With t = 0.25, a red of 19 and one
// of 45 (out of 255) give 25.5.
Rgb Mix(Rgb a, Rgb b, double t) {
    return {a.R + (b.R - a.R) * t, a.G + (b.G - a.G) * t, a.B + (b.B - a.B) * t};
}

// The game's palette: dark navy surfaces, a cold blue accent.
const Rgb kNavyDeep = Hex(0x0b1630);
const Rgb kNavy = Hex(0x13224a);
const Rgb kNavyEdge = Hex(0x2d4a8f);
const Rgb kAccent = Hex(0x3a6df0);
const Rgb kAccentDark = Hex(0x2449b8);
const Rgb kInk = Hex(0xe8ecff);

// Set once in main before the first drawing; Save and SaveBorder resolve their names against it.
fs::path gOut;
// Counts PNG files that were written successfully. The JSON border files are left out, and main
// derives its exit code from this number.
int gWritten = 0;

// Owns a surface and the context drawing on it, and releases both at the end of the scope. Use it
// as a local and don't copy it, since each copy's destructor would release the same handles. A new
// ARGB32 surface is fully transparent, so whatever a drawing leaves unpainted stays see-through in
// the PNG.
struct Canvas {
    // Must stay declared before Cr: members are initialised in declaration order, and the context
    // is created from this surface.
    cairo_surface_t* Surface;
    cairo_t* Cr;
    // RGB24 for opaque pictures: smaller files.
    Canvas(int w, int h, cairo_format_t format = CAIRO_FORMAT_ARGB32)
        : Surface(cairo_image_surface_create(format, w, h)), Cr(cairo_create(Surface)) {
        cairo_set_antialias(Cr, CAIRO_ANTIALIAS_BEST);
    }
    ~Canvas() {
        cairo_destroy(Cr);
        cairo_surface_destroy(Surface);
    }
    // The name is relative to gOut and has no extension. A failed write is reported on stderr and
    // not counted, and the drawing functions carry on with the next picture.
    bool Save(const std::string& name) {
        const fs::path file = gOut / (name + ".png");
        // Names carry a folder, as in "UI/coin", and Cairo does not create folders itself.
        fs::create_directories(file.parent_path());
        cairo_surface_flush(Surface);
        if (cairo_surface_write_to_png(Surface, file.c_str()) != CAIRO_STATUS_SUCCESS) {
            std::fprintf(stderr, "skv_art: cannot write %s\n", file.c_str());
            return false;
        }
        ++gWritten;
        return true;
    }
};

// The nine-slice borders the renderer reads beside a sprite.
void SaveBorder(const std::string& name, int border) {
    // Writes the same width for all four sides: a border of 24 gives [24, 24, 24, 24]. It doesn't
    // create the folder, so Save has to run first for the same name.
    std::ofstream(gOut / (name + ".json")) << "{\"border\": [" << border << ", " << border << ", "
                                           << border << ", " << border << "]}\n";
}

// Only adds an outline to the path; the caller fills or strokes it. Cairo links each arc to the
// end of the one before with a straight line, so four quarter circles, clockwise from the top
// right, also yield the edges. The new sub-path avoids a line from an earlier current point.
// Corners overlap once r exceeds half the shorter side.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Centres the inked box of the text, not its advance width or baseline, so digits and capitals
// look centred in a badge. Subtracting the bearings undoes the offset between the pen position and
// the ink.
void CenteredText(cairo_t* cr, const char* text, double cx, double cy, double size, Rgb color,
                  double alpha = 1) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    // Example: width 20, x bearing 2 and cx 64 put the pen at 52 and the ink at 54 to 74. The y
    // bearing is negative for ink above the baseline, so height 20, bearing -20 and cy 56 put the
    // baseline at 66.
    cairo_move_to(cr, cx - e.width / 2 - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    Source(cr, color, alpha);
    cairo_show_text(cr, text);
}

// --- UI skin ---------------------------------------------------------------

// The coin beside a balance: gold with a darker rim and a raised "S".
void Coin() {
    const int size = 64;
    Canvas c(size, size);
    cairo_t* cr = c.Cr;
    // Radius 29 plus half of the 4 px rim reaches 31, one pixel short of the picture's edge.
    cairo_arc(cr, 32, 32, 29, 0, 2 * M_PI);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 4, 0, 60);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.89, 0.42);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.87, 0.60, 0.10);
    cairo_set_source(cr, g);
    // Keeps the circle in the path so that the rim stroke below follows the same outline.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    Source(cr, Hex(0x9a6410));
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    cairo_arc(cr, 32, 32, 21, 0, 2 * M_PI);
    Source(cr, Hex(0xb57a16), 0.8);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // The dark letter lies one pixel right of and below the light one drawn over it, which makes
    // the "S" look raised.
    CenteredText(cr, "S", 33, 34, 28, Hex(0x8a5608));
    CenteredText(cr, "S", 32, 33, 28, Hex(0xfff1b8));
    c.Save("UI/coin");
}

// Draws one stretchable skin picture and its border file. The border has to cover the rounded
// corner, inset plus radius, or a nine-slice renderer would stretch part of the curve. "UI/panel"
// needs 2 + 18 = 20 and declares 24; "UI/dialog" needs 2.5 + 22 = 24.5 and declares 32.
void Panel(const std::string& name, int size, double radius, Rgb top, Rgb bottom, Rgb edge,
           double edgeWidth, int border) {
    Canvas c(size, size);
    cairo_t* cr = c.Cr;
    // A stroke lies half outside its path. Half the width plus one keeps a clear pixel around it:
    // for width 2 the path sits at 2 and the edge's outer side at 1.
    const double inset = edgeWidth / 2 + 1;
    RoundedRect(cr, inset, inset, size - 2 * inset, size - 2 * inset, radius);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, size);
    cairo_pattern_add_color_stop_rgb(g, 0, top.R, top.G, top.B);
    cairo_pattern_add_color_stop_rgb(g, 1, bottom.R, bottom.G, bottom.B);
    cairo_set_source(cr, g);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(g);
    Source(cr, edge);
    cairo_set_line_width(cr, edgeWidth);
    cairo_stroke(cr);
    // Save comes first because it creates the folder. On an empty output directory the border file
    // could not be opened before that.
    c.Save(name);
    SaveBorder(name, border);
}

void Skin() {
    Panel("UI/panel", 96, 18, Mix(kNavy, kNavyEdge, 0.25), kNavy, kNavyEdge, 2, 24);
    Panel("UI/dialog", 128, 22, Mix(kNavy, kNavyEdge, 0.35), Mix(kNavy, kNavyDeep, 0.4),
          Hex(0x5b7bd5), 3, 32);
    Panel("UI/button", 96, 16, kAccent, kAccentDark, Hex(0x6f94ff), 2, 24);
    Panel("UI/button_secondary", 96, 16, Hex(0x1c2f63), Hex(0x15244d), Hex(0x4a6cc4), 2, 24);
    Panel("UI/input", 96, 12, Hex(0x0b1633), Hex(0x0e1b3d), Hex(0x3b5aa6), 2, 20);
    // A radius near zero gives practically square corners through the same path code.
    Panel("UI/topbar", 64, 0.01, Hex(0x13224a), Hex(0x0e1a3a), Hex(0x0e1a3a), 1, 8);
    Coin();
}

// --- Rank badges -----------------------------------------------------------

void Shield(cairo_t* cr, double cx, double top, double w, double h) {
    // Clears the path, then traces clockwise from the dip at the top centre: right shoulder, right
    // flank down to the point at top + h, and back up the left. Each left-hand coordinate mirrors
    // a right-hand one around cx, so change them in pairs. The caller does the painting.
    cairo_new_path(cr);
    cairo_move_to(cr, cx, top);
    cairo_curve_to(cr, cx + w * 0.30, top + h * 0.08, cx + w * 0.42, top + h * 0.08, cx + w * 0.5,
                   top + h * 0.06);
    cairo_curve_to(cr, cx + w * 0.52, top + h * 0.55, cx + w * 0.30, top + h * 0.82, cx, top + h);
    cairo_curve_to(cr, cx - w * 0.30, top + h * 0.82, cx - w * 0.52, top + h * 0.55, cx - w * 0.5,
                   top + h * 0.06);
    cairo_curve_to(cr, cx - w * 0.42, top + h * 0.08, cx - w * 0.30, top + h * 0.08, cx, top);
    cairo_close_path(cr);
}

// Draws one badge, from back to front: glow, metal rim, navy face, number, chevrons. main passes
// levels 1 to 31. The seven colours would last up to 35; a higher level would read past the table.
void Rank(int level) {
    // Six tiers of five levels, then the last rank alone.
    static const Rgb tiers[] = {Hex(0xb87333), Hex(0xc0c8d8), Hex(0xe5b83b), Hex(0x3cc68a),
                                Hex(0x4a8cff), Hex(0xa266ff), Hex(0xff5fd2)};
    // Subtracting one first makes tiers start at 1, 6, 11 and so on. Level 7 gives tier 1, step 2;
    // level 30 gives tier 5, step 5; level 31 gives tier 6, step 1.
    const int tier = (level - 1) / 5;
    const int step = (level - 1) % 5 + 1;
    const Rgb metal = tiers[tier];
    const int S = 128;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    // Glow.
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(S / 2.0, S / 2.0, 10, S / 2.0, S / 2.0, S / 2.0);
    cairo_pattern_add_color_stop_rgba(glow, 0, metal.R, metal.G, metal.B, 0.35);
    // The glow reaches zero alpha at half the picture's size, and a gradient keeps its last colour
    // beyond its end, so the corners stay transparent.
    cairo_pattern_add_color_stop_rgba(glow, 1, metal.R, metal.G, metal.B, 0.0);
    cairo_set_source(cr, glow);
    cairo_paint(cr);
    cairo_pattern_destroy(glow);
    // Metal rim, navy face.
    Shield(cr, S / 2.0, 8, 100, 112);
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, 8, 0, 120);
    const Rgb light = Mix(metal, Rgb{1, 1, 1}, 0.45), dark = Mix(metal, Rgb{0, 0, 0}, 0.35);
    cairo_pattern_add_color_stop_rgb(rim, 0, light.R, light.G, light.B);
    cairo_pattern_add_color_stop_rgb(rim, 1, dark.R, dark.G, dark.B);
    cairo_set_source(cr, rim);
    cairo_fill(cr);
    cairo_pattern_destroy(rim);
    // The same shape again, 18 px smaller both ways and 9 px lower, so about 9 px of metal stays
    // visible as the rim.
    Shield(cr, S / 2.0, 17, 82, 94);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, 17, 0, 111);
    cairo_pattern_add_color_stop_rgb(face, 0, kNavy.R, kNavy.G, kNavy.B);
    cairo_pattern_add_color_stop_rgb(face, 1, kNavyDeep.R, kNavyDeep.G, kNavyDeep.B);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);
    // The level number and one chevron per step within the tier.
    const std::string number = std::to_string(level);
    // Two digits get a smaller size so that they fit the face.
    CenteredText(cr, number.c_str(), S / 2.0, 56, level >= 10 ? 38 : 44, kInk);
    const double chevronW = 9, gap = 3;
    // The row is n chevrons with n - 1 gaps, centred on the badge. Three take 27 + 6 = 33 px and
    // start at x = 47.5; five take 57 px and start at 35.5.
    const double total = step * chevronW + (step - 1) * gap;
    for (int i = 0; i < step; ++i) {
        const double x = S / 2.0 - total / 2 + i * (chevronW + gap);
        cairo_move_to(cr, x, 84);
        cairo_line_to(cr, x + chevronW / 2, 91);
        cairo_line_to(cr, x + chevronW, 84);
        Source(cr, light);
        cairo_set_line_width(cr, 3);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_stroke(cr);
    }
    // The number has no leading zeros: "Level7", "Level31".
    c.Save("Ranks/Level" + number);
}

// --- Markers ---------------------------------------------------------------

void GhostShape(cairo_t* cr, double cx, double top, double w, double h) {
    // Builds only the outline: a half circle for the head, the right side down, the hem from right
    // to left, and the left side through the closing line.
    const double r = w / 2;
    cairo_new_path(cr);
    cairo_arc(cr, cx, top + r, r, M_PI, 2 * M_PI);
    const double bottom = top + h;
    cairo_line_to(cr, cx + r, bottom - r * 0.25);
    // A wavy hem of four scallops.
    for (int i = 0; i < 4; ++i) {
        // Each scallop is a quarter of the width and starts where the last one ended. With cx 64
        // and w 60 they begin at 94, 79, 64 and 49, and the last ends at 34, right under the
        // head's left edge.
        const double x0 = cx + r - i * (w / 4), x1 = x0 - w / 4;
        // Even scallops pull their control points below the hem and odd ones pull them above the
        // joints, which makes the wave. Both ends lie at the same height, so the pieces meet.
        cairo_curve_to(cr, x0 - w / 16, bottom + (i % 2 ? -r * 0.35 : r * 0.2), x1 + w / 16,
                       bottom + (i % 2 ? -r * 0.35 : r * 0.2), x1, bottom - r * 0.25);
    }
    cairo_close_path(cr);
}

// Paints a glow, the body and two eyes; the glow's colour is what tells ghosts apart. The glow
// reaches w to each side of cx, so the picture should be at least twice as wide as the ghost:
// width 60 on a 128 px canvas fits. Call it with an empty path, or the first arc would be joined
// to the leftover one.
void Ghost(cairo_t* cr, double cx, double top, double w, double h, Rgb glowColor) {
    cairo_pattern_t* glow =
        cairo_pattern_create_radial(cx, top + h / 2, w * 0.2, cx, top + h / 2, w);
    cairo_pattern_add_color_stop_rgba(glow, 0, glowColor.R, glowColor.G, glowColor.B, 0.45);
    cairo_pattern_add_color_stop_rgba(glow, 1, glowColor.R, glowColor.G, glowColor.B, 0);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, top + h / 2, w, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    GhostShape(cr, cx, top, w, h);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, top, 0, top + h);
    cairo_pattern_add_color_stop_rgba(body, 0, 1, 1, 1, 0.97);
    // Slightly see-through and bluish at the bottom, so the backdrop shines through the hem.
    cairo_pattern_add_color_stop_rgba(body, 1, 0.78, 0.86, 1, 0.85);
    cairo_set_source(cr, body);
    cairo_fill(cr);
    cairo_pattern_destroy(body);
    Source(cr, kNavyDeep);
    cairo_save(cr);
    for (int side : {-1, 1}) {
        cairo_save(cr);
        cairo_translate(cr, cx + side * w * 0.18, top + h * 0.38);
        // Stretches the circle into an upright ellipse.
        cairo_scale(cr, 1, 1.4);
        cairo_arc(cr, 0, 0, w * 0.075, 0, 2 * M_PI);
        // Path points are transformed when they are added, so the eye keeps its stretched shape
        // after the restore and can be filled afterwards.
        cairo_restore(cr);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void Dot(const std::string& name, Rgb color, bool heading) {
    const int S = 96;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    const double m = S / 2.0;
    cairo_pattern_t* halo = cairo_pattern_create_radial(m, m, 8, m, m, m);
    cairo_pattern_add_color_stop_rgba(halo, 0, color.R, color.G, color.B, 0.45);
    cairo_pattern_add_color_stop_rgba(halo, 1, color.R, color.G, color.B, 0);
    cairo_set_source(cr, halo);
    cairo_paint(cr);
    cairo_pattern_destroy(halo);
    if (heading) { // a wedge pointing up: the way the player faces
        // The tip is at y = 4 and the base at y = 34. The white disc drawn next starts at y = 31,
        // so it covers the middle of the base and joins wedge and dot.
        cairo_move_to(cr, m, 4);
        cairo_line_to(cr, m + 16, m - 14);
        cairo_line_to(cr, m - 16, m - 14);
        cairo_close_path(cr);
        Source(cr, color, 0.85);
        cairo_fill(cr);
    }
    cairo_arc(cr, m, m, 17, 0, 2 * M_PI);
    Source(cr, Rgb{1, 1, 1});
    cairo_fill(cr);
    // The smaller disc leaves a white ring 5 px wide around the colour.
    cairo_arc(cr, m, m, 12, 0, 2 * M_PI);
    Source(cr, color);
    cairo_fill(cr);
    c.Save(name);
}

void Markers() {
    {
        Canvas c(128, 128);
        Ghost(c.Cr, 64, 22, 60, 78, Hex(0x5fd8ff));
        c.Save("Markers/ghost");
    }
    {
        Canvas c(128, 128);
        // Same geometry as the plain ghost with only the glow changed, so swapping the two
        // pictures doesn't move the marker.
        Ghost(c.Cr, 64, 22, 60, 78, Hex(0xff5f7a));
        c.Save("Markers/ghost_tracked");
    }
    { // A bait: a glowing lantern trap.
        Canvas c(96, 96);
        cairo_t* cr = c.Cr;
        cairo_pattern_t* g = cairo_pattern_create_radial(48, 50, 4, 48, 50, 46);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.85, 0.4, 0.9);
        cairo_pattern_add_color_stop_rgba(g, 0.45, 1, 0.62, 0.15, 0.55);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.5, 0.1, 0);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        RoundedRect(cr, 34, 30, 28, 40, 8);
        Source(cr, Hex(0xffd36b));
        cairo_fill_preserve(cr);
        Source(cr, Hex(0x7a4a10));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        // The cap spans y = 22 to 31 and overlaps the body, which starts at 30, so no gap shows
        // between them.
        RoundedRect(cr, 38, 22, 20, 9, 3);
        Source(cr, Hex(0x7a4a10));
        cairo_fill(cr);
        c.Save("Markers/bait");
    }
    { // A booster: a violet ring of energy.
        Canvas c(96, 96);
        cairo_t* cr = c.Cr;
        // The ring is stroked twice on the same radius: wide and faint for the glow, then narrow
        // and bright on top.
        cairo_arc(cr, 48, 48, 34, 0, 2 * M_PI);
        Source(cr, Hex(0xa266ff), 0.35);
        cairo_set_line_width(cr, 14);
        cairo_stroke(cr);
        cairo_arc(cr, 48, 48, 34, 0, 2 * M_PI);
        Source(cr, Hex(0xd6b8ff));
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        // A lightning bolt in the middle of the ring.
        cairo_move_to(cr, 52, 24);
        cairo_line_to(cr, 38, 52);
        cairo_line_to(cr, 49, 52);
        cairo_line_to(cr, 44, 72);
        cairo_line_to(cr, 60, 42);
        cairo_line_to(cr, 49, 42);
        cairo_close_path(cr);
        Source(cr, Hex(0xf1e6ff));
        cairo_fill(cr);
        c.Save("Markers/booster");
    }
    { // A selective bait: the lantern in magenta, for one chosen ghost.
        // Repeats the plain bait's coordinates with other colours. A change to the lantern's shape
        // has to be made in both blocks to keep them alike.
        Canvas c(96, 96);
        cairo_t* cr = c.Cr;
        cairo_pattern_t* g = cairo_pattern_create_radial(48, 50, 4, 48, 50, 46);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.55, 1, 0.9);
        cairo_pattern_add_color_stop_rgba(g, 0.45, 0.9, 0.2, 0.9, 0.55);
        cairo_pattern_add_color_stop_rgba(g, 1, 0.8, 0.1, 0.8, 0);
        cairo_set_source(cr, g);
        cairo_paint(cr);
        cairo_pattern_destroy(g);
        RoundedRect(cr, 34, 30, 28, 40, 8);
        Source(cr, Hex(0xff8cf2));
        cairo_fill_preserve(cr);
        Source(cr, Hex(0x6a1060));
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
        RoundedRect(cr, 38, 22, 20, 9, 3);
        Source(cr, Hex(0x6a1060));
        cairo_fill(cr);
        c.Save("Markers/bait_selective");
    }
    // A bait's battery, in the colour of its range (250, 500, 750 m).
    const std::pair<const char*, unsigned> batteries[] = {{"Markers/battery_250", 0x4fd18b},
                                                          {"Markers/battery_500", 0xff8907},
                                                          {"Markers/battery_750", 0xff3b3b}};
    for (const auto& [name, colour] : batteries) {
        Canvas c(64, 96);
        cairo_t* cr = c.Cr;
        // The terminal reaches y = 16 and the body starts at 14, so the two overlap.
        RoundedRect(cr, 24, 6, 16, 10, 3);
        Source(cr, kInk);
        cairo_fill(cr);
        RoundedRect(cr, 12, 14, 40, 76, 8);
        Source(cr, kNavyDeep, 0.9);
        cairo_fill_preserve(cr);
        Source(cr, kInk);
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
        for (int cell = 0; cell < 3; ++cell) {
            // Cells are 17 px high and 22 px apart: they start at y = 22, 44 and 66, and the last
            // ends at 83, inside the body's lower edge at 90.
            RoundedRect(cr, 19, 22 + cell * 22, 26, 17, 3);
            Source(cr, Hex(colour));
            cairo_fill(cr);
        }
        c.Save(name);
    }
    Dot("Markers/player", Hex(0x3a8dff), true);
    Dot("Markers/peer", Hex(0x3cc68a), false);
}

// --- Squad presence --------------------------------------------------------------

// A lamp: lit green when the member is online, dim grey when not; the chief's
// lamp wears a gold ring.
void Presence(const std::string& name, bool online, bool chief) {
    const int S = 48;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    const double m = S / 2.0;
    const Rgb lamp = online ? Hex(0x3cd67a) : Hex(0x5a6380);
    if (online) {
        cairo_pattern_t* halo = cairo_pattern_create_radial(m, m, 6, m, m, m);
        cairo_pattern_add_color_stop_rgba(halo, 0, lamp.R, lamp.G, lamp.B, 0.5);
        cairo_pattern_add_color_stop_rgba(halo, 1, lamp.R, lamp.G, lamp.B, 0);
        cairo_set_source(cr, halo);
        cairo_paint(cr);
        cairo_pattern_destroy(halo);
    }
    // The ring covers radii 17 to 21 and the lamp ends at 12, which leaves a 5 px gap. It doesn't
    // depend on online, so a chief who is offline still shows it.
    if (chief) {
        cairo_arc(cr, m, m, 19, 0, 2 * M_PI);
        Source(cr, Hex(0xffd84a));
        cairo_set_line_width(cr, 4);
        cairo_stroke(cr);
    }
    cairo_arc(cr, m, m, 12, 0, 2 * M_PI);
    Source(cr, lamp);
    cairo_fill(cr);
    // A highlight up and to the left, fainter on an unlit lamp.
    cairo_arc(cr, m - 4, m - 4, 4, 0, 2 * M_PI);
    Source(cr, Rgb{1, 1, 1}, online ? 0.6 : 0.25);
    cairo_fill(cr);
    c.Save(name);
}

// --- Splash logo and mute icons -----------------------------------------------

void Logo() {
    const int W = 512, H = 384;
    Canvas c(W, H);
    cairo_t* cr = c.Cr;
    cairo_arc(cr, W / 2.0, 150, 120, 0, 2 * M_PI);
    // The inner circle is shifted up and left of the disc's centre, so the moon looks lit from
    // that side.
    cairo_pattern_t* moon = cairo_pattern_create_radial(W / 2.0 - 30, 120, 10, W / 2.0, 150, 120);
    cairo_pattern_add_color_stop_rgb(moon, 0, 0.23, 0.33, 0.62);
    cairo_pattern_add_color_stop_rgb(moon, 1, kNavy.R, kNavy.G, kNavy.B);
    cairo_set_source(cr, moon);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(moon);
    Source(cr, kNavyEdge);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    Ghost(cr, W / 2.0, 62, 120, 160, Hex(0x5fd8ff));
    CenteredText(cr, "SKELVORA", W / 2.0, 330, 64, kInk);
    c.Save("Splash/logo");
}

// The desktop icon (installed into the hicolor theme, and the window's own):
// the logo's ghost on its moon in a rounded navy square, legible at 16 px.
void Icon() {
    const int S = 256;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    // The 8 px margin leaves room for the outer half of the 6 px outline.
    RoundedRect(cr, 8, 8, S - 16, S - 16, 48);
    cairo_pattern_t* back = cairo_pattern_create_linear(0, 0, 0, S);
    cairo_pattern_add_color_stop_rgb(back, 0, kNavy.R, kNavy.G, kNavy.B);
    cairo_pattern_add_color_stop_rgb(back, 1, kNavyDeep.R, kNavyDeep.G, kNavyDeep.B);
    cairo_set_source(cr, back);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(back);
    Source(cr, kNavyEdge);
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);
    cairo_arc(cr, S / 2.0, S / 2.0, 92, 0, 2 * M_PI);
    cairo_pattern_t* moon =
        cairo_pattern_create_radial(S / 2.0 - 24, S / 2.0 - 24, 8, S / 2.0, S / 2.0, 92);
    cairo_pattern_add_color_stop_rgb(moon, 0, 0.23, 0.33, 0.62);
    cairo_pattern_add_color_stop_rgb(moon, 1, kNavy.R, kNavy.G, kNavy.B);
    cairo_set_source(cr, moon);
    cairo_fill(cr);
    // The body spans y = 60 to 206, within the moon's 36 to 220.
    Ghost(cr, S / 2.0, 60, 116, 146, Hex(0x5fd8ff));
    c.Save("Icon/skelvora");
}

void Speaker(const std::string& name, bool muted) {
    const int S = 96;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    cairo_arc(cr, 48, 48, 44, 0, 2 * M_PI);
    Source(cr, kNavy);
    cairo_fill_preserve(cr);
    Source(cr, kNavyEdge);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    cairo_move_to(cr, 22, 38);
    cairo_line_to(cr, 34, 38);
    cairo_line_to(cr, 50, 24);
    cairo_line_to(cr, 50, 72);
    cairo_line_to(cr, 34, 58);
    cairo_line_to(cr, 22, 58);
    cairo_close_path(cr);
    Source(cr, kInk);
    cairo_fill(cr);
    // Line width and round caps are set before the branch because the cross and the sound waves
    // both use them.
    cairo_set_line_width(cr, 5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    if (muted) {
        cairo_move_to(cr, 58, 36);
        cairo_line_to(cr, 78, 60);
        // A second move_to begins a new piece of the same path, so one stroke draws both bars of
        // the cross.
        cairo_move_to(cr, 78, 36);
        cairo_line_to(cr, 58, 60);
        Source(cr, Hex(0xff5f7a));
        cairo_stroke(cr);
    } else {
        for (double r : {12.0, 22.0}) {
            // Without a new sub-path Cairo would draw a line from the end of the first wave to the
            // start of the second.
            cairo_new_sub_path(cr);
            // Angles of -0.9 to 0.9 radians open about 52 degrees to each side of the speaker's
            // axis.
            cairo_arc(cr, 52, 48, r, -0.9, 0.9);
        }
        Source(cr, kInk);
        cairo_stroke(cr);
    }
    c.Save(name);
}

// The share-my-position switch: a map pin, green while shared, grey and
// struck through while not.
void LocationPin(const std::string& name, bool on) {
    const int S = 96;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    const Rgb pin = on ? Hex(0x3fd17a) : Hex(0x7d869e);
    // Runs over the top from lower left to lower right, 1.3 pi or 234 degrees. The line to (48,
    // 88) makes the tip, and closing the path adds the other flank.
    cairo_arc(cr, 48, 38, 24, M_PI * 0.85, M_PI * 2.15);
    cairo_line_to(cr, 48, 88);
    cairo_close_path(cr);
    Source(cr, pin);
    cairo_fill_preserve(cr);
    Source(cr, kNavyDeep);
    cairo_set_line_width(cr, 3);
    cairo_stroke(cr);
    // The hole is painted navy, not cut out, so it stays dark on a light background too.
    cairo_arc(cr, 48, 38, 9, 0, 2 * M_PI);
    Source(cr, kNavyDeep);
    cairo_fill(cr);
    if (!on) {
        cairo_set_line_width(cr, 7);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_move_to(cr, 18, 18);
        cairo_line_to(cr, 78, 82);
        Source(cr, Hex(0xff5f7a));
        cairo_stroke(cr);
    }
    c.Save(name);
}

// The push-to-talk button's microphone: a navy capsule on its stand, drawn to
// sit on the button's white or red.
void Microphone(const std::string& name) {
    const int S = 96;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    // Set once; each fill and stroke below uses this colour.
    Source(cr, kNavyDeep);
    cairo_new_sub_path(cr);
    // An upper and a lower half circle with the same radius. The straight sides come from the
    // lines Cairo adds between the arcs and at the close, giving a capsule from y = 13 to 63.
    cairo_arc(cr, 48, 26, 13, M_PI, 2 * M_PI);
    cairo_arc(cr, 48, 50, 13, 0, M_PI);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_set_line_width(cr, 6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_sub_path(cr);
    // The open half circle under the capsule bottoms out at y = 48 + 22 = 70, exactly where the
    // stem begins.
    cairo_arc(cr, 48, 48, 22, 0, M_PI);
    cairo_stroke(cr);
    cairo_move_to(cr, 48, 70);
    cairo_line_to(cr, 48, 82);
    cairo_move_to(cr, 34, 84);
    cairo_line_to(cr, 62, 84);
    cairo_stroke(cr);
    c.Save(name);
}

// A stand-in for the static map in the look book scene and screenshots: a
// dark navy road map without names, drawn from a fixed seed.
void DemoMap() {
    const int S = 640;
    Canvas c(S, S);
    cairo_t* cr = c.Cr;
    Source(cr, Hex(0x0d1a36));
    cairo_paint(cr);
    // A constant start, with no clock or random device, lets the same build draw the same map on
    // each run.
    unsigned seed = 7;
    // A linear congruential generator giving 0 to n - 1; n must be positive. Unsigned overflow
    // wraps by definition, so the multiplication is well defined. The upper bits are used because
    // the low bits of such a generator repeat quickly. From seed 7 the first next(640) gives 52332
    // % 640 = 492. Adding or moving a call changes everything drawn from it afterwards.
    auto next = [&seed](int n) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 16) % static_cast<unsigned>(n));
    };
    // Blocks of a darker shade.
    for (int i = 0; i < 40; ++i) {
        RoundedRect(cr, next(S), next(S), 30 + next(70), 30 + next(70), 6);
        Source(cr, Hex(0x0a1530));
        cairo_fill(cr);
    }
    // A river.
    cairo_move_to(cr, -20, 470);
    // Starts and ends 20 px outside the picture, so the river's cut ends don't show.
    cairo_curve_to(cr, 160, 380, 300, 560, 660, 430);
    Source(cr, Hex(0x162a5c));
    cairo_set_line_width(cr, 34);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // Streets, then the main roads above them.
    for (int i = 0; i < 14; ++i) {
        // Each pass adds one street running down and one running across. next(120) - 60 shifts the
        // far end by -60 to 59 px, so streets are slightly slanted.
        const int x = next(S), y = next(S);
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x + next(120) - 60, S);
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, S, y + next(120) - 60);
    }
    // The streets collected by the loop are stroked as one path, in one colour and width.
    Source(cr, Hex(0x1f3466));
    cairo_set_line_width(cr, 5);
    cairo_stroke(cr);
    cairo_move_to(cr, 0, 140);
    cairo_curve_to(cr, 200, 180, 420, 60, 640, 120);
    cairo_move_to(cr, 250, 0);
    cairo_curve_to(cr, 300, 250, 200, 420, 330, 640);
    cairo_move_to(cr, 0, 620);
    cairo_line_to(cr, 640, 300);
    Source(cr, Hex(0x2d4a8f));
    cairo_set_line_width(cr, 10);
    cairo_stroke(cr);
    c.Save("Map/demo_map");
}

// --- Character pictures: "Profile/<name>" (portrait) and "FullProfile/<name>"
// for every character the world's ghosts use.

struct Character {
    // Used as the file name of both pictures and as the caption on the full one, so renaming a
    // character also renames its files.
    const char* Name;
    Rgb Glow;
    Rgb Sky;
};

void Profiles() {
    // One row yields two pictures. Rows hold name, glow and sky in the order of the struct's
    // fields.
    const Character characters[] = {
        {"Momo", Hex(0x5fd8ff), Hex(0x16306a)},     {"Grell", Hex(0x9bff6a), Hex(0x1d3b2a)},
        {"Wisp", Hex(0xfff27a), Hex(0x2a2f5c)},     {"Banshee", Hex(0xff7ad9), Hex(0x3a1a4a)},
        {"Ghoul", Hex(0xff9a3c), Hex(0x3a2410)},    {"Nix", Hex(0x3cf0d0), Hex(0x0f3a40)},
        {"Shade", Hex(0xa08cff), Hex(0x1a1440)},    {"Yurei", Hex(0xf0f4ff), Hex(0x26203a)},
        {"GoodLumi", Hex(0xffe27a), Hex(0x3a3210)}, {"GoodFaye", Hex(0x9cffb8), Hex(0x143a24)},
    };
    for (const Character& ch : characters) {
        {
            const int S = 256;
            Canvas c(S, S);
            cairo_t* cr = c.Cr;
            cairo_arc(cr, S / 2.0, S / 2.0, S / 2.0 - 4, 0, 2 * M_PI);
            Source(cr, ch.Sky);
            cairo_fill_preserve(cr);
            cairo_set_line_width(cr, 6);
            Source(cr, ch.Glow, 0.9);
            cairo_stroke(cr);
            Ghost(cr, S / 2.0, 46, 120, 156, ch.Glow);
            c.Save(std::string("Profile/") + ch.Name);
        }
        {
            const int W = 384, H = 512;
            Canvas c(W, H);
            cairo_t* cr = c.Cr;
            cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, H);
            cairo_pattern_add_color_stop_rgb(sky, 0, ch.Sky.R, ch.Sky.G, ch.Sky.B);
            cairo_pattern_add_color_stop_rgb(sky, 1, kNavyDeep.R, kNavyDeep.G, kNavyDeep.B);
            // The rounded rectangle is filled in place of the whole canvas, so the corners remain
            // transparent.
            RoundedRect(cr, 0, 0, W, H, 24);
            cairo_set_source(cr, sky);
            cairo_fill(cr);
            cairo_pattern_destroy(sky);
            // A town's roofline under the ghost.
            Source(cr, kNavyDeep, 0.9);
            cairo_move_to(cr, 0, H);
            const double roofs[] = {380, 350, 395, 330, 370, 345, 390, 360};
            for (int i = 0; i < 8; ++i) {
                // Two points at one height make a flat roof 48 px wide, and the line to the next
                // roof forms the wall. Smaller values mean taller houses: entry 1 runs from (48,
                // 350) to (96, 350).
                cairo_line_to(cr, i * W / 8.0, roofs[i]);
                cairo_line_to(cr, (i + 1) * W / 8.0, roofs[i]);
            }
            cairo_line_to(cr, W, H);
            cairo_close_path(cr);
            cairo_fill(cr);
            // The body ends near y = 320, just above the tallest roof at 330.
            Ghost(cr, W / 2.0, 70, 190, 250, ch.Glow);
            CenteredText(cr, ch.Name, W / 2.0, 460, 40, kInk);
            c.Save(std::string("FullProfile/") + ch.Name);
        }
    }
}

// --- The briefing: a short looping video of a hunt (tracking, a bait, a
// battle), an image sequence "Briefing/frameNNN" the tutorial panel plays.

constexpr int kBriefingW = 270, kBriefingH = 288;
constexpr int kChapterFrames = 20; // 4 s a chapter at 5 frames a second
constexpr int kBriefingFrames = 3 * kChapterFrames;
// Divides 256 evenly, so Posterize gets steps of 16 values.
constexpr int kBriefingLevels = 16;

double Ease(double t) { return t * t * (3 - 2 * t); }
double Clamp01(double t) { return t < 0 ? 0 : t > 1 ? 1 : t; }
// 0 before `from`, 1 after `to`, eased between.
double Phase(double t, double from, double to) { return Ease(Clamp01((t - from) / (to - from))); }

// Like CenteredText in the vertical direction, but x is the left edge of the ink.
void LeftText(cairo_t* cr, const char* text, double x, double cy, double size, Rgb color) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, size);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text, &e);
    cairo_move_to(cr, x - e.x_bearing, cy - e.height / 2 - e.y_bearing);
    Source(cr, color);
    cairo_show_text(cr, text);
}

// The streets under the first two chapters: a small dark map.
void BriefingMap(cairo_t* cr) {
    // Paints over the whole frame, so it has to run before anything else in a chapter.
    Source(cr, Hex(0x0d1a36));
    cairo_paint(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    Source(cr, Hex(0x1f3466));
    cairo_set_line_width(cr, 6);
    for (double x : {40.0, 150.0, 235.0}) {
        cairo_move_to(cr, x, 0);
        // Streets stop at y = 250, where the caption band begins.
        cairo_line_to(cr, x + 18, 250);
    }
    for (double y : {45.0, 130.0, 205.0}) {
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, kBriefingW, y - 14);
    }
    cairo_stroke(cr);
    cairo_move_to(cr, 0, 95);
    cairo_curve_to(cr, 90, 120, 170, 40, kBriefingW, 70);
    Source(cr, Hex(0x2d4a8f));
    cairo_set_line_width(cr, 10);
    cairo_stroke(cr);
}

// A white disc under a smaller blue one, in the blue of the "Markers/player" picture.
void PlayerDot(cairo_t* cr, double x, double y) {
    cairo_arc(cr, x, y, 11, 0, 2 * M_PI);
    Source(cr, Rgb{1, 1, 1});
    cairo_fill(cr);
    cairo_arc(cr, x, y, 7.5, 0, 2 * M_PI);
    Source(cr, Hex(0x3a8dff));
    cairo_fill(cr);
}

// Call it last in a chapter: the opaque band from y = 250 down hides whatever the scene drew
// there.
void Caption(cairo_t* cr, int chapter, const char* text) {
    cairo_rectangle(cr, 0, 250, kBriefingW, kBriefingH - 250);
    Source(cr, kNavyDeep);
    cairo_fill(cr);
    for (int i = 0; i < 3; ++i) { // which of the three steps this is
        // Dots sit at x = 230, 242 and 254, and the one for the current chapter, counted from 0,
        // gets the accent colour.
        cairo_arc(cr, kBriefingW - 40 + i * 12, 269, 3.5, 0, 2 * M_PI);
        Source(cr, i == chapter ? kAccent : kNavyEdge);
        cairo_fill(cr);
    }
    LeftText(cr, text, 12, 269, 13, kInk);
}

void DistanceLabel(cairo_t* cr, const std::string& text, double cx, double cy) {
    // Font and size must be set before measuring and must match what CenteredText uses below, or
    // the box wouldn't fit the text.
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    cairo_set_font_size(cr, 13);
    cairo_text_extents_t e;
    cairo_text_extents(cr, text.c_str(), &e);
    RoundedRect(cr, cx - e.width / 2 - 6, cy - 10, e.width + 12, 20, 6);
    Source(cr, kNavyDeep, 0.85);
    cairo_fill(cr);
    CenteredText(cr, text.c_str(), cx, cy, 13, kInk);
}

// 1: a ghost roams; a tap tracks it (it turns red), a line and the shrinking
// distance lead the player towards it.
void BriefingTrack(cairo_t* cr, double t) {
    BriefingMap(cr);
    // t runs from 0 to 1 over the chapter. The player walks up from y = 215 to 170, the place
    // where BriefingBait puts the player, so the cut between the chapters doesn't jump.
    const double px = 135, py = 215 - 45 * Phase(t, 0.45, 1.0);
    const double gx = 200 - 30 * Phase(t, 0.0, 0.4), gy = 70 + 8 * std::sin(t * 9);
    const bool tracked = t >= 0.4;
    if (tracked) {
        cairo_move_to(cr, px, py);
        cairo_line_to(cr, gx, gy + 20);
        const double dash[] = {6, 5};
        // The falling offset moves the dashes along the path, from the player towards the ghost.
        cairo_set_dash(cr, dash, 2, -t * 40);
        Source(cr, Hex(0xff5f7a), 0.9);
        cairo_set_line_width(cr, 2.5);
        cairo_stroke(cr);
        // The dash pattern belongs to the context; without this reset the tap ring below would be
        // dashed as well.
        cairo_set_dash(cr, nullptr, 0, 0);
    }
    Ghost(cr, gx, gy - 10, 34, 44, tracked ? Hex(0xff5f7a) : Hex(0x5fd8ff));
    if (t >= 0.2 && t < 0.5) { // the tap: a ring that widens and fades
        // Goes from 0 to 1 while the ring is visible. At t = 0.35 it is 0.5: radius 27 at half
        // opacity.
        const double k = (t - 0.2) / 0.3;
        cairo_arc(cr, gx, gy + 12, 14 + 26 * k, 0, 2 * M_PI);
        Source(cr, kInk, 1 - k);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
    // Counts from 150 down to 70 in step with the player's walk, using the same phase. The cast
    // drops the fraction.
    const int metres = tracked ? static_cast<int>(150 - 80 * Phase(t, 0.45, 1.0)) : 150;
    DistanceLabel(cr, std::to_string(metres) + " m", gx, gy - 22);
    PlayerDot(cr, px, py);
    Caption(cr, 0, "1  Tap a Skelvora to track it");
}

// 2: the player lays a bait; its battery drains while the ghost is drawn in
// and caught.
void BriefingBait(cairo_t* cr, double t) {
    BriefingMap(cr);
    const double px = 135, py = 170;
    const double bx = 150, by = 112;
    const double laid = Phase(t, 0.05, 0.25);
    // At the start laid is 0, and the bait and its battery are skipped. From then on glow and
    // lantern grow with it, while the battery appears at full size.
    if (laid > 0) {
        cairo_pattern_t* g = cairo_pattern_create_radial(bx, by, 2, bx, by, 40 * laid);
        cairo_pattern_add_color_stop_rgba(g, 0, 1, 0.8, 0.35, 0.8);
        cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.5, 0.1, 0);
        cairo_set_source(cr, g);
        cairo_arc(cr, bx, by, 40 * laid, 0, 2 * M_PI);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
        RoundedRect(cr, bx - 9 * laid, by - 13 * laid, 18 * laid, 26 * laid, 5 * laid);
        Source(cr, Hex(0xffd36b));
        cairo_fill_preserve(cr);
        Source(cr, Hex(0x7a4a10));
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // The battery over the bait.
        const double charge = 1 - 0.8 * Phase(t, 0.25, 1.0);
        RoundedRect(cr, bx - 22, by - 34, 44, 8, 3);
        Source(cr, kNavyDeep);
        cairo_fill(cr);
        RoundedRect(cr, bx - 21, by - 33, 42 * charge, 6, 2.5);
        // The charge falls from 1 to 0.2, so the bar shrinks from 42 to 8.4 px and changes colour
        // once 0.4 is reached.
        Source(cr, charge > 0.4 ? Hex(0x4fd18b) : Hex(0xd19a4f));
        cairo_fill(cr);
    }
    const double drawn = Phase(t, 0.3, 0.7);
    // Moves from (225, 55) to (150, 82), a point 30 px above the bait.
    const double gx = 225 + (bx - 225) * drawn, gy = 55 + (by - 30 - 55) * drawn;
    // Slightly later than the end of the approach at 0.7, so the ghost has arrived before it
    // starts to shake.
    const bool caught = t >= 0.72;
    Ghost(cr, gx, gy - 12 + (caught ? 2 * std::sin(t * 40) : 0), 34, 44, Hex(0xff5f7a));
    if (caught) CenteredText(cr, "Trapped!", bx, by + 34, 18, Hex(0xffeb04));
    PlayerDot(cr, px, py);
    Caption(cr, 1, "2  Lay a bait to trap it");
}

// 3: the battle: the ghost over the street, shots that take its life bar
// down, and the capture into a bottle.
void BriefingBattle(cairo_t* cr, double t) {
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, 250);
    cairo_pattern_add_color_stop_rgb(sky, 0, 0.09, 0.19, 0.42);
    cairo_pattern_add_color_stop_rgb(sky, 1, kNavyDeep.R, kNavyDeep.G, kNavyDeep.B);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    Source(cr, Hex(0x070e22));
    cairo_move_to(cr, 0, 250);
    const double roofs[] = {205, 190, 215, 180, 200, 188};
    for (int i = 0; i < 6; ++i) {
        // Six roofs of 45 px each, built like the roofline in Profiles.
        cairo_line_to(cr, i * kBriefingW / 6.0, roofs[i]);
        cairo_line_to(cr, (i + 1) * kBriefingW / 6.0, roofs[i]);
    }
    cairo_line_to(cr, kBriefingW, 250);
    cairo_close_path(cr);
    cairo_fill(cr);

    // Life reaches zero at 0.6 and the capture starts at 0.62, so the ghost begins to shrink only
    // after its bar is empty.
    const double life = 1 - Phase(t, 0.15, 0.6);
    const double captured = Phase(t, 0.62, 0.85);
    const double cx = 135, top = 45 + 6 * std::sin(t * 12);
    // At the end of the capture the size would be zero, so nothing is drawn.
    if (captured < 1) {
        const double k = 1 - captured; // the ghost shrinks into the bottle
        Ghost(cr, cx, top + (1 - k) * 90, 110 * k, 140 * k, Hex(0x5fd8ff));
    }
    // Shots on every other frame of the fight, with a flash where they hit.
    const int frame = static_cast<int>(std::lround(t * (kChapterFrames - 1)));
    // t is the frame number divided by 19, so rounding t * 19 restores that number. The window
    // covers frames 3 to 11, and the even ones with shots are 4, 6, 8 and 10.
    if (t > 0.15 && t < 0.6 && frame % 2 == 0) {
        Source(cr, Hex(0x9cf0ff), 0.9);
        cairo_set_line_width(cr, 3);
        cairo_move_to(cr, 30, 250);
        // Both shots end around top + 70, the middle of the 140 px ghost, and so follow its
        // bobbing.
        cairo_line_to(cr, cx - 6, top + 70);
        cairo_move_to(cr, 240, 250);
        cairo_line_to(cr, cx + 6, top + 70);
        cairo_stroke(cr);
        cairo_arc(cr, cx, top + 70, 10, 0, 2 * M_PI);
        Source(cr, Rgb{1, 1, 1}, 0.8);
        cairo_fill(cr);
    }
    if (captured < 0.5) { // the sight
        Source(cr, kInk, 0.8);
        cairo_set_line_width(cr, 2);
        cairo_arc(cr, cx, 120, 16, 0, 2 * M_PI);
        cairo_move_to(cr, cx - 24, 120);
        cairo_line_to(cr, cx - 10, 120);
        cairo_move_to(cr, cx + 10, 120);
        cairo_line_to(cr, cx + 24, 120);
        cairo_stroke(cr);
    }
    // The life bar.
    RoundedRect(cr, 35, 14, 200, 12, 5);
    Source(cr, kNavyDeep);
    cairo_fill(cr);
    // An empty bar is skipped, since its fill would have no width.
    if (life > 0) {
        RoundedRect(cr, 36, 15, 198 * life, 10, 4);
        Source(cr, Hex(0xff5f5f));
        cairo_fill(cr);
    }
    if (captured > 0) { // the bottle
        const double b = captured;
        RoundedRect(cr, cx - 18 * b, 150 - 40 * b, 36 * b, 52 * b, 10 * b);
        Source(cr, Hex(0x5fd8ff), 0.35 + 0.4 * b);
        cairo_fill_preserve(cr);
        Source(cr, kInk);
        cairo_set_line_width(cr, 2);
        cairo_stroke(cr);
        // The cork's lower edge, 150 - 50b + 10b, always equals the bottle's top, 150 - 40b, so
        // the two stay joined while they grow.
        RoundedRect(cr, cx - 8 * b, 150 - 50 * b, 16 * b, 10 * b, 3 * b);
        Source(cr, Hex(0xb87333));
        cairo_fill(cr);
    }
    // The moment the capture phase is complete and the ghost is gone.
    if (t >= 0.85) {
        CenteredText(cr, "Captured!", cx, 70, 22, Hex(0xffeb04));
        CenteredText(cr, "+150 coins", cx, 96, 15, kInk);
    }
    Caption(cr, 2, "3  Fight it and bottle it");
}

// Fewer levels per channel: the frames' gradients band a little on the dark
// screens, and the files shrink to about a third.
void Posterize(cairo_surface_t* surface, int levels) {
    // Finishes pending drawing before the bytes are touched directly; mark_dirty at the end tells
    // Cairo that they changed.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    // Rows may be padded, so a row is found by the stride and not by w * 4.
    const int stride = cairo_image_surface_get_stride(surface);
    const int w = cairo_image_surface_get_width(surface),
              h = cairo_image_surface_get_height(surface);
    // levels must be from 1 to 256, since more would make the step 0 and the division below fail.
    const int step = 256 / levels;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * 4; ++x) {
            // Changes all four bytes of a pixel. That suits RGB24, where the fourth is unused;
            // with ARGB32 it would alter the alpha too.
            unsigned char& v = data[y * stride + x];
            // Moves a value to the middle of its step: with 16 levels 0 becomes 8, 100 becomes 104
            // and 255 becomes 248. The cap matters when levels doesn't divide 256: with 3 levels
            // 255 would become 297.
            v = static_cast<unsigned char>(std::min(255, (v / step) * step + step / 2));
        }
    cairo_surface_mark_dirty(surface);
}

void Briefing() {
    for (int i = 0; i < kBriefingFrames; ++i) {
        Canvas c(kBriefingW, kBriefingH, CAIRO_FORMAT_RGB24);
        // Frame 45 falls in chapter 2 with t = 5 / 19, about 0.26.
        const int chapter = i / kChapterFrames;
        // Dividing by one less than the frame count lets the last frame of a chapter reach exactly
        // 1, so its movements finish.
        const double t = (i % kChapterFrames) / static_cast<double>(kChapterFrames - 1);
        if (chapter == 0)
            BriefingTrack(c.Cr, t);
        else if (chapter == 1)
            BriefingBait(c.Cr, t);
        else
            BriefingBattle(c.Cr, t);
        // Has to follow the last drawing call, or later shapes would bring back the finer shades.
        Posterize(c.Surface, kBriefingLevels);
        char name[32];
        // Three digits with leading zeros, frame000 to frame059, keep the files in playing order
        // when sorted by name.
        std::snprintf(name, sizeof name, "Briefing/frame%03d", i);
        c.Save(name);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: skv_art OUTPUT_DIR   (normally assets/sprites)\n");
        return 2;
    }
    // Must be set before the first drawing call, since Save builds its paths from it.
    gOut = argv[1];
    Skin();
    // 31 is the single level of the seventh tier in Rank.
    for (int level = 1; level <= 31; ++level) Rank(level);
    Markers();
    Presence("OnLine/online", true, false);
    Presence("OnLine/offline", false, false);
    // The last flag adds the chief's gold ring, so the "admin" names are the ringed lamps.
    Presence("OnLine/admin_online", true, true);
    Presence("OnLine/admin_offline", false, true);
    Profiles();
    Logo();
    Icon();
    DemoMap();
    Speaker("Mute/mute", true);
    Speaker("Mute/unmute", false);
    LocationPin("UI/location_on", true);
    LocationPin("UI/location_off", false);
    Microphone("UI/mic");
    Briefing();
    std::printf("skv_art: %d pictures written to %s\n", gWritten, gOut.c_str());
    // Exits with 1 if no picture could be written, while a wrong argument count gives 2. A single
    // failed picture shows on stderr and in the printed count.
    return gWritten == 0 ? 1 : 0;
}
