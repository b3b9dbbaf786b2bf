// Script parsing and execution.
#include "app/script.h"

#include "engine/app/engine.h"
#include "engine/base/log.h"
#include "engine/physics/physics.h"
#include "engine/platform/purchases.h"
#include "engine/platform/rewarded_videos.h"
#include "engine/scene/scene.h"
#include "engine/sensors/sensors.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/ui_input.h"
#include "engine/ui/widgets.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

namespace skv {

namespace {

// Splits a line into words; "double quoted" words may hold spaces and the
// escapes \" \\ \n.
ErrorOr<std::vector<std::string>> Tokenize(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        // A # starts a comment just where a word would begin, so a#b stays one word and a quoted
        // "#1" keeps its sign. A blank or comment line leaves the word list empty, and ParseScript
        // skips it.
        if (i >= line.size() || line[i] == '#') break;
        std::string word;
        // Quotes count only at the start of a word; later in a bare word they are ordinary
        // characters. The quoted form also allows an empty word, "", which is still pushed as an
        // argument.
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                // A backslash takes the next character with it, so an escaped quote does not close
                // the word. Apart from n, which becomes a newline, the escaped character stands
                // for itself. A backslash that ends the line is kept as text, and the word is then
                // reported as unclosed.
                if (c == '\\' && i < line.size()) {
                    char e = line[i++];
                    word += e == 'n' ? '\n' : e;
                } else {
                    word += c;
                }
            }
            if (!closed) return Error::From("unclosed quote");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') word += line[i++];
        }
        out.push_back(std::move(word));
    }
    return out;
}

// "2.5s" -> 2.5 seconds; "30" -> 30 frames.
struct Duration {
    // True when the text ended in s. Callers must look at this before using Value as a frame
    // count.
    bool Seconds = false;
    double Value = 0;
};

// The unit is taken off first and the rest must be a number in full: "s" alone, "2x" and negative
// amounts give nullopt. Frames must also be whole, so "2.5" is refused while "2.5s" is accepted.
std::optional<Duration> ParseDuration(const std::string& s) {
    Duration d;
    std::string number = s;
    if (!s.empty() && s.back() == 's') {
        d.Seconds = true;
        number.pop_back();
    }
    if (number.empty()) return std::nullopt;
    char* end = nullptr;
    d.Value = std::strtod(number.c_str(), &end);
    if (!end || *end != '\0' || d.Value < 0) return std::nullopt;
    if (!d.Seconds && d.Value != static_cast<long>(d.Value)) return std::nullopt;
    return d;
}

// A signed pixel count: "120", "-40.5".
std::optional<float> ParseNumber(const std::string& s) {
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    // The end pointer must reach the terminator, so "12px" is refused. The finite check is needed
    // because strtof also accepts "inf" and "nan", which would otherwise reach the touch
    // positions.
    if (!end || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    return v;
}

// The names match exactly, in lower case. ParseScript checks key names against this table, which
// is why Execute can use at() without handling a missing name.
const std::map<std::string, Key>& KeyNames() {
    static const std::map<std::string, Key> names{{"up", Key::Up},
                                                  {"down", Key::Down},
                                                  {"left", Key::Left},
                                                  {"right", Key::Right},
                                                  {"w", Key::W},
                                                  {"a", Key::A},
                                                  {"s", Key::S},
                                                  {"d", Key::D},
                                                  {"escape", Key::Escape},
                                                  {"enter", Key::Enter},
                                                  {"backspace", Key::Backspace},
                                                  {"tab", Key::Tab},
                                                  {"f12", Key::F12},
                                                  {"shift", Key::Shift}};
    return names;
}

// "shift+tab": the keys pressed together, in order; empty when a name is unknown.
std::vector<Key> KeyChord(const std::string& spec) {
    std::vector<Key> keys;
    size_t start = 0;
    for (;;) {
        const size_t plus = spec.find('+', start);
        // With no further plus sign, plus is npos and the length is larger than the string, so
        // substr takes the rest. For "shift+tab" the first pass takes 0 to 5, "shift", and the
        // second starts at 6 and takes "tab". A trailing plus leaves an empty name, which is
        // unknown and empties the whole chord.
        const auto name = KeyNames().find(spec.substr(start, plus - start));
        if (name == KeyNames().end()) return {};
        keys.push_back(name->second);
        if (plus == std::string::npos) return keys;
        start = plus + 1;
    }
}

// The least and the greatest number of arguments a verb takes, both inclusive and without the verb
// itself.
struct Arity {
    size_t Min, Max;
};

// A finite angle in degrees ("12.5", "-90").
std::optional<float> ParseDegrees(const std::string& text) {
    float value = 0.0f;
    // from_chars ignores the locale and skips no leading space or plus sign, so "+90" is refused.
    // Comparing the end pointer with the end of the text refuses trailing characters such as
    // "90deg".
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The list of commands a script may use. ParseScript refuses a verb that is absent here, and
// Execute needs a branch for each one present, so a new command has to be added in both places.
const std::map<std::string, Arity>& Verbs() {
    static const std::map<std::string, Arity> verbs{{"wait", {1, 1}},
                                                    {"wait-until", {2, 4}},
                                                    {"tap", {1, 1}},
                                                    {"type", {2, 2}},
                                                    {"key", {2, 2}},
                                                    {"press", {1, 1}},
                                                    {"expect", {2, 3}},
                                                    {"print", {0, 1}},
                                                    {"screenshot", {1, 1}},
                                                    {"quit", {0, 1}},
                                                    {"log", {1, 1}},
                                                    {"pause", {0, 0}},
                                                    {"resume", {0, 0}},
                                                    {"store", {1, 2}},
                                                    {"ads", {1, 2}},
                                                    {"gyro", {3, 3}},
                                                    {"pinch", {1, 1}},
                                                    {"drag", {2, 3}},
                                                    {"tap-until-hidden", {1, 2}},
                                                    {"hold", {1, 1}},
                                                    {"release", {0, 0}}};
    return verbs;
}

// Takes null as not visible, so callers can pass the result of FindPath straight in.
bool Visible(const GameObject* o) { return o && o->ActiveInHierarchy(); }

// A scene path whose segments may be "#N": the parent's N-th child (from 0),
// for rows named by data a script cannot know.
GameObject* FindPath(Scene* scene, const std::string& path) {
    if (!scene) return nullptr;
    // Paths without an index go to the scene's own lookup. The walk below is used only when a
    // segment after a slash starts with #.
    if (path.find("/#") == std::string::npos) return scene->FindOrNull(path);
    GameObject* at = &scene->Root();
    size_t start = path.starts_with('/') ? 1 : 0;
    // Walks one segment at a time and stops with null at the first one not found. "/List/#2/Name"
    // goes to the child List, then to its third child if it has more than two, then to Name. Empty
    // segments, as from a trailing slash, stay at the same object.
    while (at && start <= path.size()) {
        const size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash - start);
        if (part.starts_with('#')) {
            size_t index = 0;
            // stoul throws when no digits follow the # or the number is too large; both mean that
            // no such object exists, not that the script stops with an exception.
            try {
                index = std::stoul(part.substr(1));
            } catch (const std::exception&) {
                return nullptr;
            }
            at = index < at->ChildCount() ? &at->Child(index) : nullptr;
        } else if (!part.empty()) {
            at = at->FindChildOrNull(part);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    return at;
}

// The order matters: an object's own Text wins, then the value of its own input field, and only
// then a Text found below it. That last step lets a script name a button and compare its label.
std::string TextOf(const GameObject& o) {
    if (auto* t = o.GetComponent<Text>()) return t->Value;
    if (auto* f = o.GetComponent<InputField>()) return f->Value;
    if (auto* t = o.GetComponentInChildren<Text>()) return t->Value;
    return {};
}

// Walks the tree depth first. An inactive object ends its branch, so its children are not listed
// even when they are active themselves. A depth of -1 prints nothing for the starting object and
// puts its children at the left margin.
void Describe(const GameObject& o, int depth, std::ostringstream& out) {
    if (!o.ActiveSelf()) return;
    if (depth >= 0) {
        out << std::string(depth * 2, ' ') << o.Name();
        if (!o.Tag().empty()) out << " [" << o.Tag() << "]";
        if (auto* t = o.GetComponent<Text>()) out << " text=\"" << t->Value << "\"";
        if (auto* f = o.GetComponent<InputField>())
            out << " input=\"" << f->DisplayText() << "\"" << (f->IsFocused() ? " (focused)" : "");
        if (auto* b = o.GetComponent<Button>())
            out << (b->Interactable ? " (button)" : " (button, disabled)");
        out << "\n";
    }
    for (size_t i = 0; i < o.ChildCount(); ++i) Describe(o.Child(i), depth + 1, out);
}

} // namespace

std::string DescribeVisibleTree(Engine& engine, const std::string& path) {
    std::ostringstream out;
    Scene* scene = engine.Scenes().Current();
    if (!scene) return "(no scene)\n";
    const GameObject* start = path == "/" ? &scene->Root() : scene->FindOrNull(path);
    if (!start) return "(no object " + path + ")\n";
    // The scene root is left out of the listing by starting at -1; a named object is itself the
    // first line, at depth 0.
    Describe(*start, path == "/" ? -1 : 0, out);
    return out.str();
}

// Checks the whole script before anything runs, so a mistake on the last line is reported at the
// start and not after minutes of play. The first error ends the parse, and no commands are
// returned with it.
ErrorOr<std::vector<ScriptCommand>> ParseScript(const std::string& text) {
    std::vector<ScriptCommand> out;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Counted before blank and comment lines are skipped, so the number in an error is the one
        // an editor shows.
        ++number;
        auto words = Tokenize(line);
        if (words.IsError())
            return Error::From("line " + std::to_string(number) + ": " + words.GetError().Message);
        if (words->empty()) continue;
        ScriptCommand c{number, words->front(), {words->begin() + 1, words->end()}};
        auto verb = Verbs().find(c.Verb);
        if (verb == Verbs().end())
            return Error::From("line " + std::to_string(number) + ": unknown command \"" + c.Verb +
                               "\"");
        if (c.Args.size() < verb->second.Min || c.Args.size() > verb->second.Max)
            return Error::From("line " + std::to_string(number) +
                               ": wrong number of arguments for " + c.Verb);
        // Must come after the count check, since it reads Args by index. Execute relies on it: it
        // dereferences the parsed durations, numbers and angles of these verbs without testing
        // them again. The timeout of wait-until is not checked here; Execute keeps its default
        // when that does not parse.
        if ((c.Verb == "wait" && !ParseDuration(c.Args[0])) ||
            (c.Verb == "key" && (!KeyNames().contains(c.Args[0]) || !ParseDuration(c.Args[1]))) ||
            (c.Verb == "press" && KeyChord(c.Args[0]).empty()) ||
            (c.Verb == "tap-until-hidden" && c.Args.size() == 2 &&
             !(ParseDuration(c.Args[1]) && ParseDuration(c.Args[1])->Seconds)) ||
            (c.Verb == "gyro" &&
             !std::all_of(c.Args.begin(), c.Args.end(),
                          [](const std::string& a) { return ParseDegrees(a).has_value(); })) ||
            (c.Verb == "pinch" && !ParseNumber(c.Args[0])) ||
            (c.Verb == "drag" && (!ParseNumber(c.Args[0]) || !ParseNumber(c.Args[1]) ||
                                  (c.Args.size() == 3 && (!ParseDuration(c.Args[2]) ||
                                                          ParseDuration(c.Args[2])->Seconds ||
                                                          ParseDuration(c.Args[2])->Value < 1)))))
            return Error::From("line " + std::to_string(number) + ": bad argument for " + c.Verb);
        out.push_back(std::move(c));
    }
    return out;
}

ScriptRunner::ScriptRunner(Engine& engine, std::vector<ScriptCommand> commands,
                           std::string fileName)
    : engine_(engine), commands_(std::move(commands)), fileName_(std::move(fileName)) {}

// Reports the error with the script's name and line and ends the run. It does not leave the
// calling method, so callers must return by themselves; BeforeFrame then sees finished_ and takes
// no further command.
bool ScriptRunner::Fail(const ScriptCommand& c, const std::string& message) {
    std::fprintf(stderr, "%s:%d: %s\n", fileName_.c_str(), c.Line, message.c_str());
    failed_ = true;
    finished_ = true;
    return false;
}

// Shared by expect, which asks once, and wait-until, which asks again on later frames until the
// answer is true. A false answer comes with the text for the error message; wait-until drops that
// text unless its time has run out. The arity table guarantees args[0] and args[1].
bool ScriptRunner::CheckExpectation(const ScriptCommand& c, const std::vector<std::string>& args,
                                    std::string* mismatch) {
    const std::string& what = args[0];
    if (what == "log") {
        if (log::CapturedContains(args[1])) return true;
        *mismatch = "expected a log line containing \"" + args[1] + "\"";
        return false;
    }
    Scene* scene = engine_.Scenes().Current();
    GameObject* o = FindPath(scene, args[1]);
    if (what == "visible") {
        if (Visible(o)) return true;
        *mismatch = "expected " + args[1] + " visible, but it is " + (o ? "hidden" : "missing");
        return false;
    }
    if (what == "hidden") {
        if (!Visible(o)) return true;
        *mismatch = "expected " + args[1] + " hidden, but it is visible";
        return false;
    }
    if (what == "text" || what == "text-contains") {
        if (args.size() < 3) {
            *mismatch = "expect " + what + " needs PATH and TEXT";
            return false;
        }
        if (!o) {
            *mismatch =
                "expected text \"" + args[2] + "\" at " + args[1] + ", but there is no such object";
            return false;
        }
        const std::string found = TextOf(*o);
        const bool ok =
            what == "text" ? found == args[2] : found.find(args[2]) != std::string::npos;
        if (ok) return true;
        *mismatch = "expected text " + std::string(what == "text" ? "" : "containing ") + "\"" +
                    args[2] + "\" at " + args[1] + ", found \"" + found + "\"";
        return false;
    }
    if (what == "in-view" || what == "out-of-view") {
        // Drawn where a player sees it: the centre of its rect inside the
        // canvas and inside every scroll view it lies in (their clipping).
        bool inView = Visible(o) && o->GetComponent<RectTransform>();
        if (inView) {
            // Both coordinates are compared with the canvas size, edges included: on a canvas of
            // 1080 by 1920, a centre at (500, 2100) is out of view. The walk up the parents then
            // stops at the first scroll view that does not contain the centre.
            const glm::vec2 centre = ScreenRectOf(*o).Center();
            const glm::vec2 canvas = engine_.GetServices().ScreenSize;
            inView = centre.x >= 0 && centre.y >= 0 && centre.x <= canvas.x && centre.y <= canvas.y;
            for (const GameObject* p = o->Parent(); p && inView; p = p->Parent())
                if (p->GetComponent<ScrollRect>()) inView = ScreenRectOf(*p).Contains(centre);
        }
        // One test serves both kinds. A missing or hidden object, or one without a RectTransform,
        // has inView false, so it satisfies out-of-view.
        if (inView == (what == "in-view")) return true;
        *mismatch = "expected " + args[1] + (what == "in-view" ? " in view" : " out of view") +
                    ", but it is " +
                    (!o       ? "missing"
                     : inView ? "in view"
                              : "not in view");
        return false;
    }
    if (what == "moved") {
        if (c.Verb != "wait-until") {
            *mismatch = "\"moved\" is for wait-until only";
            return false;
        }
        *mismatch = "expected " + args[1] + " to move";
        if (!Visible(o)) return false;
        const glm::vec3 at = o->WorldPosition();
        // An object that was not visible when the wait began has no starting position yet. The
        // first check that sees it records one and answers false, so its appearance does not count
        // as a move.
        if (!movedFrom_) {
            movedFrom_ = at;
            return false;
        }
        // Measures from the recorded start and not from the previous frame, so slow motion adds
        // up: at 0.0004 units a frame in one direction, the third frame gives 0.0012 and passes
        // the 0.001 limit.
        return glm::distance(*movedFrom_, at) > 1e-3f;
    }
    if (what == "tagged") {
        size_t shown = 0;
        // The tag search can still return objects that are about to be destroyed; these are left
        // out of the count, so they do not satisfy the expectation.
        if (scene)
            for (const GameObject* tagged : scene->FindAllWithTag(args[1]))
                shown += Visible(tagged) && !tagged->IsPendingDestroy();
        if (shown > 0) return true;
        *mismatch = "expected a visible object tagged " + args[1] + ", found none";
        return false;
    }
    *mismatch =
        "unknown expectation \"" + what +
        "\" (visible, hidden, text, text-contains, log, tagged, moved, in-view, out-of-view)";
    (void)c;
    return false;
}

// Finds where a pointer must go to reach an object, and fails the script when a player could not
// reach it there. An empty result means that Fail has already been called, so callers just return.
std::optional<glm::vec2> ScriptRunner::PointAt(const ScriptCommand& c, const std::string& path) {
    const std::string verb = c.Verb == "type" ? "tap" : c.Verb;
    auto fail = [&](const std::string& why) -> std::optional<glm::vec2> {
        Fail(c, "cannot " + verb + " " + path + ": " + why);
        return std::nullopt;
    };
    Scene* scene = engine_.Scenes().Current();
    GameObject* o = FindPath(scene, path);
    if (!o) return fail("no such object");
    if (!o->ActiveInHierarchy()) return fail("it is hidden");
    if (o->GetComponent<RectTransform>()) {
        const glm::vec2 point = ScreenRectOf(*o).Center();
        GameObject* top = UiHitTest(*scene, point);
        // The hit may be a part of the wanted object, such as the label on a button, so the walk
        // goes up from the hit and accepts the object or a descendant of it. If the walk ends
        // without meeting it, something else takes the tap.
        for (GameObject* p = top; p; p = p->Parent())
            if (p == o) return point;
        return fail("it is covered by " +
                    (top ? top->Path() : std::string("nothing that takes taps")));
    }
    // Objects without a RectTransform belong to the world and are projected through the main
    // camera. No test for covering is made for them.
    Camera* camera = MainCamera(*scene);
    if (!camera) return fail("no camera sees the world");
    return WorldToScreenPoint(*camera, o->WorldPosition(), engine_.GetServices().ScreenSize);
}

void ScriptRunner::Tap(const ScriptCommand& c, const std::string& path) {
    const auto point = PointAt(c, path);
    if (!point) return;
    // Down and up go in together, before the engine runs the frame, so the tap begins and ends
    // within one frame.
    engine_.GetInput().PointerDown(*point);
    engine_.GetInput().PointerUp(*point);
}

// Starts one command. Yield ends this frame's share of the script, so the engine runs a frame
// before anything more happens; Continue lets the next command run at once, on the same state.
// Commands that take longer only set a wait, a deadline or a callback here, and BeforeFrame
// carries them on.
ScriptRunner::Step ScriptRunner::Execute(const ScriptCommand& c) {
    const auto& a = c.Args;
    if (c.Verb == "wait") {
        // "wait 2.5s" issued at 4.0 seconds sets the time to 6.5. "wait 3" sets the counter to 3,
        // and since this frame runs too, the next command starts after exactly three frames.
        auto d = *ParseDuration(a[0]);
        if (d.Seconds)
            waitUntilTime_ = engine_.GetServices().Frame.SinceStart + d.Value;
        else
            waitFrames_ = static_cast<long>(d.Value);
        return Step::Yield;
    }
    if (c.Verb == "wait-until") {
        // Keeps a pointer into commands_, so that vector must not be changed while the runner is
        // waiting.
        waitingFor_ = &c;
        movedFrom_.reset();
        if (a[0] == "moved")
            if (GameObject* o = FindPath(engine_.Scenes().Current(), a[1]); Visible(o))
                movedFrom_ = o->WorldPosition();
        double timeout = 10.0;
        if (a.size() >= 3) {
            auto d = ParseDuration(a.back());
            // With three arguments, the text kind has its expected text last, not a timeout:
            // "wait-until text /A 5s" waits ten seconds for the text "5s", while "wait-until
            // visible /A 5s" waits five seconds. A last argument that is not in seconds leaves the
            // ten seconds in place.
            if (d && d->Seconds && (a.size() == 4 || a[0] != "text")) timeout = d->Value;
        }
        waitDeadline_ = engine_.GetServices().Frame.SinceStart + timeout;
        return Step::Yield;
    }
    if (c.Verb == "tap") {
        Tap(c, a[0]);
        return Step::Yield;
    }
    if (c.Verb == "tap-until-hidden") {
        // A player tapping away at a button (a fire button) until it goes.
        tapping_ = &c;
        tapDeadline_ = engine_.GetServices().Frame.SinceStart +
                       (a.size() == 2 ? ParseDuration(a[1])->Value : 10.0);
        return Step::Yield;
    }
    if (c.Verb == "hold") {
        if (held_) {
            Fail(c, "hold: the pointer is held already; release it first");
            return Step::Yield;
        }
        // The point is kept so that release lifts the pointer where it went down, even if the
        // object has moved or gone since. If PointAt fails, held_ stays empty and nothing is
        // pressed.
        held_ = PointAt(c, a[0]);
        if (held_) engine_.GetInput().PointerDown(*held_);
        return Step::Yield;
    }
    if (c.Verb == "release") {
        if (!held_) {
            Fail(c, "release: nothing is held");
            return Step::Yield;
        }
        engine_.GetInput().PointerUp(*held_);
        held_.reset();
        return Step::Yield;
    }
    if (c.Verb == "type") {
        Tap(c, a[0]);
        if (failed_) return Step::Yield;
        const std::string text = a[1];
        // The text waits for the next BeforeFrame so that the engine has handled the tap before
        // the characters arrive. The text is captured by value because the callback outlives this
        // call.
        afterFrames_.push_back([this, text] {
            engine_.GetInput().TypeText(text);
            engine_.GetInput().TypeText("\n");
        });
        return Step::Yield;
    }
    if (c.Verb == "key") {
        const Key key = KeyNames().at(a[0]);
        engine_.GetInput().SetKey(key, true);
        // The release time and the script's wait are the same value: a key held for 0.5s from 2.0
        // is due at 2.5. BeforeFrame releases keys before it looks at the wait, so the next
        // command starts with the key already up.
        heldKeys_.push_back({static_cast<int>(key),
                             engine_.GetServices().Frame.SinceStart + ParseDuration(a[1])->Value});
        waitUntilTime_ = heldKeys_.back().second;
        return Step::Yield;
    }
    if (c.Verb == "press") {
        const std::vector<Key> keys = KeyChord(a[0]);
        for (Key key : keys) engine_.GetInput().SetKey(key, true);
        // The keys stay down for one frame, then go up together. BeforeFrame takes no new command
        // on the call that releases them, so the engine also gets a frame with the keys up.
        afterFrames_.push_back([this, keys] {
            for (Key key : keys) engine_.GetInput().SetKey(key, false);
        });
        return Step::Yield;
    }
    if (c.Verb == "pinch") {
        // Two fingers about the screen's centre move apart by the amount in one
        // frame (a negative amount brings them together), then lift.
        const float spread = *ParseNumber(a[0]);
        const glm::vec2 centre = engine_.GetServices().ScreenSize / 2.0f;
        // The fingers start 200 apart, and half is where each one ends. For a spread of 80, half
        // is 140 and move is 40: from 100 each side to 140, a gap of 280. For -80 they end 60 each
        // side, a gap of 120.
        const glm::vec2 half{100.0f + spread / 2.0f, 0.0f}, move{spread / 2.0f, 0.0f};
        engine_.GetInput().SetTouches({{0, centre - half, -move}, {1, centre + half, move}});
        afterFrames_.push_back([this] { engine_.GetInput().SetTouches({}); });
        return Step::Yield;
    }
    if (c.Verb == "drag") {
        // One finger from the screen's centre, moved by (dx, dy) over the
        // frames (default 10) through the pointer events a mouse drag makes.
        const glm::vec2 by{*ParseNumber(a[0]), *ParseNumber(a[1])};
        const int frames = a.size() == 3 ? static_cast<int>(ParseDuration(a[2])->Value) : 10;
        const glm::vec2 start = engine_.GetServices().ScreenSize / 2.0f;
        Input& input = engine_.GetInput();
        input.PointerDown(start);
        input.SetTouches({{0, start, {0.0f, 0.0f}}});
        // The function queues itself again for each frame. It holds only a weak pointer to itself,
        // since a strong one would be a cycle and never be freed; the queued callback owns it.
        // That owner is alive while the function runs, so lock() succeeds, and after the last step
        // nothing holds it.
        auto step = std::make_shared<std::function<void(int)>>();
        *step = [this, weak = std::weak_ptr(step), start, by, frames](int done) {
            Input& in = engine_.GetInput();
            if (done == frames) {
                in.PointerUp(start + by);
                in.SetTouches({});
                return;
            }
            // Positions are worked out from the start, not added up, so rounding does not build
            // up. "drag 100 0" moves 10 pixels in each of ten frames: step 0 goes from 0 to 10,
            // step 9 from 90 to 100, and step 10 only lifts the finger.
            const glm::vec2 from = start + by * (static_cast<float>(done) / frames);
            const glm::vec2 to = start + by * (static_cast<float>(done + 1) / frames);
            in.PointerMove(to);
            in.SetTouches({{0, to, to - from}});
            afterFrames_.push_back([next = weak.lock(), done] { (*next)(done + 1); });
        };
        afterFrames_.push_back([step] { (*step)(0); });
        return Step::Yield;
    }
    if (c.Verb == "expect") {
        std::string mismatch;
        if (!CheckExpectation(c, a, &mismatch)) Fail(c, mismatch);
        // Continue lets a row of expectations judge the same frame. After a failure finished_ is
        // set, which stops the loop in BeforeFrame all the same.
        return Step::Continue;
    }
    if (c.Verb == "print") {
        std::fputs(DescribeVisibleTree(engine_, a.empty() ? "/" : a[0]).c_str(), stdout);
        // Flushed at once so that the tree appears in its place among the messages on stderr,
        // which is not buffered in the same way.
        std::fflush(stdout);
        return Step::Continue;
    }
    if (c.Verb == "pause" || c.Verb == "resume") {
        // What the window's focus and minimise events do.
        engine_.SetApplicationPaused(c.Verb == "pause");
        return Step::Yield;
    }
    if (c.Verb == "store") {
        auto* store = dynamic_cast<ScriptedPurchaseService*>(engine_.GetServices().Purchases);
        // The comma operator drops the false from Fail and returns Step::Yield. The cast gives
        // null when there is no store or when the store is of another kind, and both end the
        // script here.
        if (!store) return Fail(c, "store: the game has no sandbox store"), Step::Yield;
        const std::string arg = a.size() > 1 ? a[1] : "";
        if (a[0] == "fail-next")
            store->FailNext = PurchaseFailureFromName(arg);
        else if (a[0] == "fail-init")
            store->FailInitialization = InitializationFailureReason::PurchasingUnavailable;
        else if (a[0] == "unavailable" || a[0] == "available")
            store->SetAvailable(arg, a[0] == "available");
        else if (a[0] == "deliver")
            store->Deliver(arg);
        else
            Fail(c,
                 "store: unknown \"" + a[0] +
                     "\" (fail-next REASON, fail-init, unavailable ID, available ID, deliver ID)");
        // No frame passes, so the new store state is already in force for a tap on the next script
        // line.
        return Step::Continue;
    }
    if (c.Verb == "ads") {
        auto* ads = dynamic_cast<ScriptedVideoService*>(engine_.GetServices().Videos);
        if (!ads) return Fail(c, "ads: the game has no sandbox video player"), Step::Yield;
        if (a[0] == "unavailable" || a[0] == "available")
            ads->Available = a[0] == "available";
        else if (a[0] == "error-next")
            ads->ErrorNext = a.size() > 1 ? a[1] : "video error";
        else
            Fail(c, "ads: unknown \"" + a[0] + "\" (available, unavailable, error-next [TEXT])");
        return Step::Continue;
    }
    if (c.Verb == "gyro") {
        // The recorded gyroscope: what a player holding the phone would turn.
        sensors::SensorSet* set = engine_.GetServices().Sensors;
        // The cast picks out a gyroscope that a script can set; a run with another kind, or with
        // no sensors, fails the command.
        auto* gyro = set ? dynamic_cast<sensors::ScriptedGyroscope*>(set->Gyro) : nullptr;
        if (!gyro)
            Fail(c, "gyro: no scripted gyroscope in this run");
        else
            gyro->SetDegrees(*ParseDegrees(a[0]), *ParseDegrees(a[1]), *ParseDegrees(a[2]));
        return Step::Yield;
    }
    if (c.Verb == "log") {
        SKV_LOG_INFO("script: {}", a[0]);
        return Step::Continue;
    }
    if (c.Verb == "screenshot") {
        // Without a hook the command is skipped with a note and not failed, so one script can
        // serve both windowed and headless runs. In main the hook is set only when a window
        // exists.
        if (!screenshot_) {
            std::fprintf(stderr, "%s:%d: screenshot skipped: the headless build draws nothing\n",
                         fileName_.c_str(), c.Line);
            return Step::Continue;
        }
        if (auto saved = screenshot_(a[0]); saved.IsError())
            Fail(c, "screenshot " + a[0] + ": " + saved.GetError().Message);
        else
            SKV_LOG_INFO("script: screenshot saved to {}", a[0]);
        return Step::Continue;
    }
    if (c.Verb == "quit") {
        // atoi gives 0 for text that is not a number, so such an argument ends the run with code
        // 0.
        exitCode_ = a.empty() ? 0 : std::atoi(a[0].c_str());
        finished_ = true;
        return Step::Yield;
    }
    // ParseScript has already refused unknown verbs, so this catches one that was added to Verbs()
    // without a branch above.
    Fail(c, "unknown command " + c.Verb);
    return Step::Yield;
}

// Called once before each engine frame. The order is fixed: release keys that are due, run the
// callbacks left by the last command, then pass the waits one after another, and only then take
// new commands. A wait that is not over returns early, which holds back everything after it.
void ScriptRunner::BeforeFrame() {
    if (finished_) return;
    const double now = engine_.GetServices().Frame.SinceStart;
    for (auto it = heldKeys_.begin(); it != heldKeys_.end();) {
        // The small tolerance covers rounding in the sum of frame times; without it a time that is
        // due could be missed by a hair and cost one more frame.
        if (now + 1e-9 >= it->second) {
            engine_.GetInput().SetKey(static_cast<Key>(it->first), false);
            it = heldKeys_.erase(it);
        } else {
            ++it;
        }
    }
    // The queue is swapped out first because a callback may add another, as drag does. The new one
    // lands in the fresh queue and runs on the next call, and the loop here is not disturbed.
    auto pending = std::exchange(afterFrames_, {});
    for (auto& f : pending) f();
    // A frame must pass after callbacks have run, so that the engine sees their input before the
    // next command adds more.
    if (!pending.empty() || failed_) return;
    if (waitFrames_ > 0) {
        --waitFrames_;
        if (waitFrames_ > 0) return;
    }
    if (waitUntilTime_ >= 0) {
        if (now + 1e-9 < waitUntilTime_) return;
        waitUntilTime_ = -1;
    }
    if (tapping_) {
        // Visibility is tested before the deadline, so an object that goes on the last frame still
        // counts as success. While it stays visible it is tapped once a frame, and a tap that
        // cannot reach it, because something covers it, fails the script through PointAt.
        if (Visible(FindPath(engine_.Scenes().Current(), tapping_->Args[0]))) {
            if (now > tapDeadline_)
                Fail(*tapping_, "timed out: " + tapping_->Args[0] + " is still visible");
            else
                Tap(*tapping_, tapping_->Args[0]);
            return;
        }
        tapping_ = nullptr;
    }
    if (waitingFor_) {
        std::string mismatch;
        // The condition is tested before the deadline, so one that comes true on a late frame
        // still passes. On success the code falls through, and the next command runs on this same
        // frame.
        if (!CheckExpectation(*waitingFor_, waitingFor_->Args, &mismatch)) {
            if (now > waitDeadline_) Fail(*waitingFor_, "timed out: " + mismatch);
            return;
        }
        waitingFor_ = nullptr;
    }
    while (next_ < commands_.size() && !finished_) {
        // next_ moves on before the command runs, so after a Yield the next call resumes with the
        // following command and does not repeat this one.
        const ScriptCommand& c = commands_[next_++];
        if (Execute(c) == Step::Yield) return;
    }
    // Running out of commands is not enough: the last one may have left a wait, a timed tap or a
    // callback. A script that ends in a press thus finishes only after the keys are up and a frame
    // has seen it. Held keys need no test here, as their command also sets waitUntilTime_.
    if (next_ >= commands_.size() && !finished_ && waitFrames_ == 0 && waitUntilTime_ < 0 &&
        !waitingFor_ && !tapping_ && afterFrames_.empty())
        finished_ = true;
}

} // namespace skv
