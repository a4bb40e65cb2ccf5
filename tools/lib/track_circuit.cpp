/*
 * Turns the text description of a circuit into a centreline that can be evaluated at a lap
 * distance. ParseCircuit reads the text line by line into a CircuitDescription, and
 * Centreline::Build chains its straights and arcs, checks that they close, fits a height curve and
 * stores even samples with the free room on either side. Two distances are in use: inside, d
 * counts from the beginning of the first element, while callers pass s, which counts from the
 * start line; startOffset_ converts between them. Evaluate does the geometry for At, and the
 * samples serve Clearance, Nearest and Bounds. These queries rely on a Build that has succeeded.
 */
#include "lib/track_circuit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

namespace tools {
namespace {

// Multiply by this to go from degrees to radians, divide to go back; descriptions and messages use
// degrees, the geometry radians.
constexpr double kDegrees = std::numbers::pi / 180.0;
// The turns of a closed lap add up to one whole turn within this (rad).
constexpr double kTurnTolerance = 0.01 * kDegrees;
// Bank, width and run-off blend over at most this far (m) either side of a joint.
constexpr double kBlendReach = 25.0;
// Kerbs run on this far (m) past the arcs that have them.
constexpr double kKerbOverrun = 15.0;
// The dense samples of the centreline, m apart.
constexpr double kSampleStep = 2.0;
// Parts of the lap nearer than this (m) along it are the same part for the clearance.
constexpr double kSamePart = 60.0;
// Of the room inside a turn (its radius), this share is usable.
constexpr double kInsideShare = 0.8;
// The clearance's smoothing window either side (m), and its value where nothing is near.
constexpr double kClearanceWindow = 12.0;
// It is also the upper limit: the minima below start from it, so a clearance cannot exceed 400 m.
constexpr double kFarClearance = 400.0;
// Limits of the numbers a description may give.
constexpr double kMaxLength = 20000.0;
constexpr double kMinLength = 0.5;
constexpr double kMinRadius = 5.0;
constexpr double kMaxRadius = 20000.0;
constexpr double kMaxHeight = 2000.0;
// Kept in radians, so the BANK check divides it by kDegrees to compare with the number as typed.
constexpr double kMaxBank = 30.0 * kDegrees;
constexpr double kMinWidth = 4.0;
constexpr double kMaxWidth = 40.0;
constexpr double kMaxRunoff = 200.0;
constexpr double kMaxLaptime = 3600.0; // s
constexpr double kMaxRaceLaps = 1000.0;
// Bounds both GARAGES in a description and the count OvalCircuitText works out.
constexpr int kMaxGarages = 52;

// The cast to unsigned char matters: toupper is undefined for negative values, which plain char
// can hold for non-ASCII bytes.
std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

// One KEY=VALUE or bare KEY of a statement. Matching uses the upper-cased key, while error
// messages and the stored race keys use the spelling as typed.
struct Pair {
    std::string key; // upper-cased
    std::string rawKey;
    std::string value;
    // Tells "KEY=" (true, with an empty value) from a bare "KEY" (false); BRIDGE is accepted only
    // in the bare form.
    bool hasValue = false;
};

// Splits a statement into its word and its pairs; the comment is cut off. False for an unclosed quote.
bool Tokenize(const std::string& line, std::string& word, std::vector<Pair>& pairs) {
    word.clear();
    pairs.clear();
    size_t i = 0;
    const size_t n = line.size();
    // Carriage returns count as blanks, so lines ending in CR LF parse like those ending in LF.
    auto blank = [&](size_t at) { return line[at] == ' ' || line[at] == '\t' || line[at] == '\r'; };
    while (i < n) {
        while (i < n && blank(i)) {
            ++i;
        }
        // A comment is recognised only where a new token would begin, so "//" inside a quoted
        // value or in the middle of a token stays part of it.
        if (i >= n || line.compare(i, 2, "//") == 0) {
            break;
        }
        Pair pair;
        const size_t start = i;
        while (i < n && !blank(i) && line[i] != '=') {
            ++i;
        }
        pair.rawKey = line.substr(start, i - start);
        pair.key = Upper(pair.rawKey);
        if (i < n && line[i] == '=') {
            ++i;
            pair.hasValue = true;
            if (i < n && line[i] == '"') {
                // There is no escape for a quote: the value ends at the next one, and whatever
                // follows directly begins a new token.
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) {
                    return false;
                }
                pair.value = line.substr(i + 1, close - i - 1);
                i = close + 1;
            } else {
                const size_t begin = i;
                while (i < n && !blank(i)) {
                    ++i;
                }
                pair.value = line.substr(begin, i - begin);
            }
        }
        // Only a bare first token becomes the word. "STRAIGHT BRIDGE" gives the word STRAIGHT and
        // a pair BRIDGE without a value; "LENGTH=5 STRAIGHT" gives no word and two pairs, which
        // ParseCircuit rejects.
        if (word.empty() && !pair.hasValue && pairs.empty()) {
            word = pair.key;
        } else {
            pairs.push_back(pair);
        }
    }
    return true;
}

// Accepts text only if strtod consumes all of it and the result is finite and within the inclusive
// limits, so "12m" fails. On failure out keeps its old value.
bool ParseNumber(const std::string& text, double low, double high, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(value) || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Returns at least one part, and empty parts are kept: "gravel,,tyres" gives GRAVEL, an empty text
// and TYRES.
std::vector<std::string> SplitCommas(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(
            Upper(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) {
            return parts;
        }
        start = comma + 1;
    }
}

// Reads surface[,run-off[,barrier]], for example "gravel,12,tyres". Parts left off keep what side
// already holds. A failure can leave side partly changed, which does no harm here because
// ParseCircuit then drops the whole description.
bool ParseSide(const std::string& text, CircuitSide& side) {
    const std::vector<std::string> parts = SplitCommas(text);
    if (parts.empty() || parts.size() > 3) {
        return false;
    }
    if (parts[0] == "GRASS") {
        side.surface = RunoffSurface::kGrass;
    } else if (parts[0] == "GRAVEL") {
        side.surface = RunoffSurface::kGravel;
    } else if (parts[0] == "ASPHALT") {
        side.surface = RunoffSurface::kAsphalt;
    } else {
        return false;
    }
    // An empty run-off is refused, since ParseNumber rejects empty text; to name a barrier the
    // run-off must be given too.
    if (parts.size() > 1 && !ParseNumber(parts[1], 1.0, kMaxRunoff, side.runoff)) {
        return false;
    }
    if (parts.size() > 2) {
        if (parts[2] == "CONCRETE") {
            side.barrier = BarrierKind::kConcrete;
        } else if (parts[2] == "TYRES") {
            side.barrier = BarrierKind::kTyres;
        } else {
            return false;
        }
    }
    return true;
}

// LEFT, RIGHT or BOTH (NONE allowed when none is true) into two flags.
bool ParseSides(const std::string& text, bool none, bool (&flags)[2]) {
    // The flags change only when the word is accepted, so a failed call leaves the caller's values
    // as they were.
    const std::string value = Upper(text);
    if (value == "LEFT" || value == "RIGHT" || value == "BOTH" || (none && value == "NONE")) {
        flags[kSideLeft] = value == "LEFT" || value == "BOTH";
        flags[kSideRight] = value == "RIGHT" || value == "BOTH";
        return true;
    }
    return false;
}

// Brings value into [0, period), also from below: Wrap(-5, 100) is 95. A period that is zero,
// negative or not a number gives 0 instead of a division by nothing.
double Wrap(double value, double period) {
    if (!(period > 0.0)) {
        return 0.0;
    }
    double r = std::fmod(value, period);
    if (r < 0.0) {
        r += period;
    }
    // A tiny negative remainder plus the period can round to the period itself, which is outside
    // the range and must read 0.
    return r >= period ? 0.0 : r;
}

// Eases from 0 to 1 with zero slope at both ends and 0.5 in the middle; input outside 0 to 1 is
// clamped.
double Smoothstep(double u) {
    u = std::clamp(u, 0.0, 1.0);
    return u * u * (3.0 - 2.0 * u);
}

// This and the next two share one signature so that Blend can take any of them as a function
// pointer, hence the unused parameters.
double BankOf(const CircuitElement& e, const CircuitDescription&, int) {
    return e.bank;
}
// A width of zero means the element gave none, and the track's own width applies. RunoffOf treats
// run-off the same way.
double WidthOf(const CircuitElement& e, const CircuitDescription& d, int) {
    return e.width > 0.0 ? e.width : d.roadWidth;
}
double RunoffOf(const CircuitElement& e, const CircuitDescription& d, int side) {
    return e.sides[side].runoff > 0.0 ? e.sides[side].runoff : d.runoff;
}

std::string Fail(int line, const std::string& what) {
    char text[64];
    std::snprintf(text, sizeof text, "line %d: ", line);
    return text + what;
}

} // namespace

// Fills a local description and copies it to out only at the very end, so a failed parse leaves
// out untouched. A statement that comes twice overwrites the values it repeats, except that
// elements and race keys are appended.
bool ParseCircuit(const std::string& text, CircuitDescription& out, std::string* error) {
    CircuitDescription d;
    bool startGiven = false;
    int lineNumber = 0;
    size_t at = 0;
    // Returns false so that each error can be a single return statement; error may be null.
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = Fail(lineNumber, what);
        }
        return false;
    };
    // The comparison includes the end so that a last line without a line feed is still read. For
    // "A\nB" (size 3) at goes 0, 2, 4, and 4 ends the loop.
    while (at <= text.size()) {
        const size_t feed = text.find('\n', at);
        const std::string line = text.substr(at, feed == std::string::npos ? std::string::npos : feed - at);
        at = feed == std::string::npos ? text.size() + 1 : feed + 1;
        ++lineNumber;
        std::string word;
        std::vector<Pair> pairs;
        if (!Tokenize(line, word, pairs)) {
            return fail("a quote is not closed");
        }
        if (word.empty()) {
            if (!pairs.empty()) {
                return fail("a statement starts with a word");
            }
            continue;
        }
        auto number = [&](const Pair& p, double low, double high, double& value) {
            return p.hasValue && ParseNumber(p.value, low, high, value);
        };
        // Quotes the pair as typed. It also catches keys that are known but whose value is missing
        // or out of range, since those fall through to the final else.
        auto bad = [&](const Pair& p) { return fail("bad " + p.rawKey + (p.hasValue ? "=" + p.value : "")); };
        if (word == "CIRCUIT") {
            for (const Pair& p : pairs) {
                if (p.key == "NAME" && p.hasValue && !p.value.empty()) {
                    d.name = p.value;
                } else if (p.key == "EVENT" && p.hasValue && !p.value.empty()) {
                    d.event = p.value;
                } else if (p.key == "FILTER" && p.hasValue) {
                    d.filter = p.value;
                } else {
                    return bad(p);
                }
            }
        } else if (word == "RACE") {
            for (const Pair& p : pairs) {
                // A token such as "=5" has a value but an empty key, which would make a nameless
                // race key.
                if (!p.hasValue || p.rawKey.empty()) {
                    return bad(p);
                }
                // The race's length also times last year's results, so it must be a count of laps.
                double laps = 0.0;
                if (p.key == "RACELAPS") {
                    if (!number(p, 1.0, kMaxRaceLaps, laps) || laps != std::floor(laps)) {
                        return bad(p);
                    }
                    d.raceLaps = static_cast<int>(laps);
                }
                // Keys are stored unchecked, in file order and with repeats; RACELAPS goes here as
                // well as into raceLaps.
                d.raceKeys.emplace_back(p.rawKey, p.value);
            }
        } else if (word == "LAPTIMES") {
            for (const Pair& p : pairs) {
                double v = 0.0;
                if (p.key == "QUALIFY" && number(p, 1.0, kMaxLaptime, v)) {
                    d.qualifyLaptime = v;
                } else if (p.key == "RACE" && number(p, 1.0, kMaxLaptime, v)) {
                    d.raceLaptime = v;
                } else {
                    return bad(p);
                }
            }
        } else if (word == "FACTS") {
            for (const Pair& p : pairs) {
                if (p.key == "FIRST" && p.hasValue && !p.value.empty()) {
                    d.firstRace = p.value;
                } else if (p.key == "RECORD" && p.hasValue && !p.value.empty()) {
                    d.lapRecord = p.value;
                } else {
                    return bad(p);
                }
            }
        } else if (word == "TRACK") {
            for (const Pair& p : pairs) {
                double v = 0.0;
                if (p.key == "WIDTH" && number(p, kMinWidth, kMaxWidth, v)) {
                    d.roadWidth = v;
                } else if (p.key == "KERB" && number(p, 0.1, 5.0, v)) {
                    d.kerbWidth = v;
                } else if (p.key == "RUNOFF" && number(p, 1.0, kMaxRunoff, v)) {
                    d.runoff = v;
                } else if (p.key == "WALL" && number(p, 0.3, 10.0, v)) {
                    d.wallHeight = v;
                } else {
                    return bad(p);
                }
            }
        } else if (word == "PITS") {
            // The word alone turns the pits on, even with no pairs after it.
            d.pits = true;
            for (const Pair& p : pairs) {
                double v = 0.0;
                bool flags[2] = {};
                // ParseSides also accepts BOTH, which sets the two flags alike; requiring them to
                // differ leaves exactly one side.
                if (p.key == "SIDE" && p.hasValue && ParseSides(p.value, false, flags) &&
                    flags[0] != flags[1]) {
                    d.pitSide = flags[kSideLeft] ? kSideLeft : kSideRight;
                } else if (p.key == "GARAGES" && number(p, 1.0, kMaxGarages, v) && v == std::floor(v)) {
                    d.garages = static_cast<int>(v);
                } else {
                    return bad(p);
                }
            }
        } else if (word == "START") {
            for (const Pair& p : pairs) {
                // Whether the distance fits the first element can only be checked after the loop,
                // because START may come before the elements.
                if (p.key == "DISTANCE" && number(p, 0.0, kMaxLength, d.startDistance)) {
                    startGiven = true;
                } else {
                    return bad(p);
                }
            }
        } else if (word == "STRAIGHT" || word == "ARC") {
            if (static_cast<int>(d.elements.size()) >= kMaxCircuitElements) {
                return fail("more elements than a circuit may have");
            }
            CircuitElement e;
            e.kind = word == "ARC" ? CircuitElement::kArc : CircuitElement::kStraight;
            e.line = lineNumber;
            // Keeps KERBS=NONE apart from no KERBS at all: the former removes an arc's kerbs, the
            // latter leaves the default.
            bool kerbsGiven = false;
            bool kerbs[2] = {false, false};
            double angle = 0.0;
            // The conditions parse as they test. The branches for LEFT, RIGHT and STAND are empty
            // because ParseSide and ParseSides have by then written into the element.
            for (const Pair& p : pairs) {
                double v = 0.0;
                if (e.kind == CircuitElement::kStraight && p.key == "LENGTH" &&
                    number(p, kMinLength, kMaxLength, v)) {
                    e.length = v;
                } else if (e.kind == CircuitElement::kArc && p.key == "RADIUS" &&
                           number(p, kMinRadius, kMaxRadius, v)) {
                    e.radius = v;
                } else if (e.kind == CircuitElement::kArc && p.key == "ANGLE" &&
                           number(p, -359.0, 359.0, v) && v != 0.0) {
                    // Held in degrees until all pairs are read. A positive angle is a left turn, a
                    // negative one a right turn.
                    angle = v;
                } else if (p.key == "HEIGHT" && number(p, -kMaxHeight, kMaxHeight, v)) {
                    // The flag is needed because 0 is a valid height; without it a height of 0
                    // could not be told from none given.
                    e.hasHeight = true;
                    e.height = v;
                } else if (p.key == "BANK" && number(p, -kMaxBank / kDegrees, kMaxBank / kDegrees, v)) {
                    e.bank = v * kDegrees;
                } else if (p.key == "WIDTH" && number(p, kMinWidth, kMaxWidth, v)) {
                    e.width = v;
                } else if ((p.key == "LEFT" || p.key == "RIGHT") && p.hasValue &&
                           ParseSide(p.value, e.sides[p.key == "LEFT" ? kSideLeft : kSideRight])) {
                } else if (p.key == "KERBS" && p.hasValue && ParseSides(p.value, true, kerbs)) {
                    kerbsGiven = true;
                } else if (p.key == "STAND" && p.hasValue && ParseSides(p.value, false, e.stand)) {
                } else if (p.key == "BRIDGE" && !p.hasValue) {
                    e.bridge = true;
                } else if (p.key == "NAME" && p.hasValue) {
                    e.name = p.value;
                } else {
                    return bad(p);
                }
            }
            if (e.kind == CircuitElement::kArc) {
                if (e.radius <= 0.0 || angle == 0.0) {
                    return fail("an arc needs RADIUS and ANGLE");
                }
                e.angle = angle * kDegrees;
                // An arc's length follows from its other numbers: RADIUS=100 ANGLE=90 gives 100 *
                // 1.5708 = 157.08 m.
                e.length = e.radius * std::fabs(e.angle);
            } else if (e.length <= 0.0) {
                return fail("a straight needs LENGTH");
            }
            for (int side = 0; side < 2; ++side) {
                // Without KERBS, arcs get kerbs on both sides and straights get none.
                e.sides[side].kerb = kerbsGiven ? kerbs[side] : e.kind == CircuitElement::kArc;
            }
            d.elements.push_back(e);
        } else {
            return fail("unknown statement " + word);
        }
    }
    lineNumber = 0;
    if (d.elements.empty()) {
        return fail("no elements");
    }
    const CircuitElement& first = d.elements.front();
    if (d.pits && first.kind != CircuitElement::kStraight) {
        return fail("the pits need a first element that is a straight");
    }
    if (startGiven && d.startDistance > first.length) {
        return fail("the start lies beyond the first element");
    }
    if (!startGiven) {
        d.startDistance = 0.5 * first.length;
    }
    // PITS without GARAGES still gets one garage.
    if (d.pits && d.garages == 0) {
        d.garages = 1;
    }
    out = d;
    return true;
}

// The offset u is measured level, hence the tangent. A positive bank raises the side where u is
// positive: at 5 degrees and u = 4 m the surface is 0.35 m above the centreline.
double SurfaceY(const CentrePoint& p, double u) {
    return p.y + u * std::tan(p.bank);
}

// Writes a description in the form ParseCircuit reads. Two equal straights and two half turns of
// 180 degrees make one whole turn and a closed lap, so both checks in Build are met by the shape
// itself. There is one garage for each full 40 m of straight: 300 m gives 7, and 30 m is raised to
// 1.
std::string OvalCircuitText(double straight, double radius, double roadWidth, double runoff) {
    char text[1024];
    std::snprintf(text, sizeof text,
                  "// A plain oval, written by the track tools.\n"
                  "CIRCUIT NAME=\"Oval\" EVENT=\"Oval Race\"\n"
                  "TRACK WIDTH=%.3f KERB=1 RUNOFF=%.3f WALL=3\n"
                  "PITS SIDE=LEFT GARAGES=%d\n"
                  "START DISTANCE=%.3f\n"
                  "STRAIGHT LENGTH=%.3f KERBS=BOTH\n"
                  "ARC RADIUS=%.3f ANGLE=180\n"
                  "STRAIGHT LENGTH=%.3f KERBS=BOTH\n"
                  "ARC RADIUS=%.3f ANGLE=180\n",
                  roadWidth, runoff, std::clamp(static_cast<int>(straight / 40.0), 1, kMaxGarages),
                  0.5 * straight, straight, radius, straight, radius);
    return text;
}

// The stages build on one another: element poses, the two closing checks, heights and their
// slopes, the origin, then the samples and clearances taken through At. A failure returns midway
// with some members already replaced, so the object must not be queried until a later Build
// succeeds.
bool Centreline::Build(const CircuitDescription& description, std::string* error) {
    description_ = description;
    const std::vector<CircuitElement>& elements = description_.elements;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) {
            *error = what;
        }
        return false;
    };
    if (elements.empty()) {
        return fail("no elements");
    }
    // Element start poses from the origin heading along +z: heading (-sin psi, cos psi), right (cos psi,
    // sin psi).
    starts_.clear();
    Pose pose{0.0, 0.0, 0.0, 0.0};
    for (const CircuitElement& e : elements) {
        // Stored before the pose moves on, so entry i is where element i begins. The pose left
        // after the loop is the lap's end, which gives the length and the gap.
        starts_.push_back(pose);
        if (e.kind == CircuitElement::kStraight) {
            pose.x -= std::sin(pose.psi) * e.length;
            pose.z += std::cos(pose.psi) * e.length;
        } else {
            const double side = e.angle > 0.0 ? -1.0 : 1.0; // the centre lies to the left of a left turn
            const double cx = pose.x + side * std::cos(pose.psi) * e.radius;
            const double cz = pose.z + side * std::sin(pose.psi) * e.radius;
            // The heading must turn after the arc's centre is found and before its end is. From
            // the origin, a 90 degree left turn of radius 100 has its centre at (-100, 0) and ends
            // at (-100, 100).
            pose.psi += e.angle;
            pose.x = cx - side * std::cos(pose.psi) * e.radius;
            pose.z = cz - side * std::sin(pose.psi) * e.radius;
        }
        pose.s += e.length;
    }
    length_ = pose.s;
    // The outer absolute value lets a lap run either way round: both +360 and -360 degrees pass.
    if (std::fabs(std::fabs(pose.psi) - 2.0 * std::numbers::pi) > kTurnTolerance) {
        char text[128];
        std::snprintf(text, sizeof text, "the turns add up to %.3f degrees, not a whole turn",
                      pose.psi / kDegrees);
        return fail(text);
    }
    // The gap is kept even when it is within tolerance, because Evaluate spreads it along the lap.
    closure_ = {pose.x, pose.z};
    if (std::hypot(pose.x, pose.z) > kClosureTolerance) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "the lap does not close: it ends %.2f m across and %.2f m along from "
                      "where it begins",
                      pose.x, pose.z);
        return fail(text);
    }
    startOffset_ = description_.startDistance;

    // Heights at the element ends: an element without one keeps the height it starts with; the lap starts at
    // the height its last element ends with.
    const int n = static_cast<int>(elements.size());
    // Index of the last element with a height; when there is none the whole lap stays at height 0.
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (elements[static_cast<size_t>(i)].hasHeight) {
            last = i;
        }
    }
    std::vector<double> heights(static_cast<size_t>(n), 0.0);
    if (last >= 0) {
        // Begins with the height that the lap's end carries over to its beginning. With four
        // elements where only the second (5) and the fourth (2) give heights, the ends come out as
        // 2, 5, 5, 2.
        double h = elements[static_cast<size_t>(last)].height;
        for (int k = 1; k <= n; ++k) {
            const CircuitElement& e = elements[static_cast<size_t>((last + k) % n)];
            h = e.hasHeight ? e.height : h;
            heights[static_cast<size_t>((last + k) % n)] = h;
        }
    }
    // One height key per element, at its end. The distances rise with the index and the last
    // equals length_, which HeightAt relies on.
    keyS_.clear();
    keyH_.clear();
    for (int i = 0; i < n; ++i) {
        keyS_.push_back(starts_[static_cast<size_t>(i)].s + elements[static_cast<size_t>(i)].length);
        keyH_.push_back(heights[static_cast<size_t>(i)]);
    }
    // Monotone slopes (no overshoot between keys), the keys repeating with the lap.
    keySlope_.assign(static_cast<size_t>(n), 0.0);
    // The mean gradient of the stretch that ends at key k. The stretch before key 0 crosses the
    // end of the lap, so the length is added: keys at 300 and 1000 on a 1000 m lap are 300 m apart
    // there.
    auto secant = [&](int k) {
        const int a = (k - 1 + n) % n;
        double ds = keyS_[static_cast<size_t>(k)] - keyS_[static_cast<size_t>(a)];
        if (k == 0) {
            ds = keyS_[0] + length_ - keyS_[static_cast<size_t>(n - 1)];
        }
        return ds > 0.0 ? (keyH_[static_cast<size_t>(k)] - keyH_[static_cast<size_t>(a)]) / ds : 0.0;
    };
    for (int k = 0; k < n; ++k) {
        const double before = secant(k);
        const double after = secant((k + 1) % n);
        // At a crest, a dip or the edge of a level stretch the slope stays 0. Elsewhere it is the
        // mean gradient, capped at three times the gentler one: 0.01 and 0.09 average 0.05 but are
        // cut to 0.03.
        if (before * after > 0.0) {
            const double slope = 0.5 * (before + after);
            const double limit = 3.0 * std::min(std::fabs(before), std::fabs(after));
            keySlope_[static_cast<size_t>(k)] = std::copysign(std::min(std::fabs(slope), limit), slope);
        }
    }

    // The start line becomes the origin.
    origin_ = {0.0, 0.0};
    // Evaluate subtracts origin_, so the origin has to be zero here; otherwise a second Build
    // would measure the start line from the previous origin.
    const CentrePoint start = Evaluate(startOffset_);
    origin_ = {start.x, start.z};

    samples_.clear();
    // At least 8 samples, evenly spaced from the start line and at most 2 m apart. Clearance
    // depends on the even spacing, and the index wrapping in ComputeClearance on there being more
    // samples than its window of 6 either side.
    const int count = std::max(8, static_cast<int>(std::ceil(length_ / kSampleStep)));
    for (int i = 0; i < count; ++i) {
        samples_.push_back(At(length_ * i / count));
    }
    ComputeClearance();
    return true;
}

// Finds the first element that begins beyond d and steps back one, so a joint belongs to the
// element it begins: with starts 0, 300 and 457, d = 300 gives element 1.
int Centreline::ElementAt(double d) const {
    const auto it = std::upper_bound(starts_.begin(), starts_.end(), d,
                                     [](double value, const Pose& p) { return value < p.s; });
    return std::max(0, static_cast<int>(it - starts_.begin()) - 1);
}

double Centreline::HeightAt(double d) const {
    const int n = static_cast<int>(keyS_.size());
    if (n == 0) {
        return 0.0;
    }
    // The key interval [a, b] that holds d.
    int b = 0;
    // Evaluate passes d below length_, where the last key lies, so the search stops at a key.
    while (b < n && keyS_[static_cast<size_t>(b)] < d) {
        ++b;
    }
    b %= n;
    const int a = (b - 1 + n) % n;
    double s0 = keyS_[static_cast<size_t>(a)];
    double s1 = keyS_[static_cast<size_t>(b)];
    // In the first element the key before is the last one, taken a lap earlier: at 1000 on a 1000
    // m lap it counts as 0.
    if (b == 0) {
        s0 -= length_;
    }
    const double h = s1 - s0;
    if (!(h > 0.0)) {
        return keyH_[static_cast<size_t>(b)];
    }
    const double t = std::clamp((d - s0) / h, 0.0, 1.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    // A cubic Hermite curve: it meets both key heights and both slopes. The slopes are per metre,
    // so they are scaled by the interval's length h.
    return (2 * t3 - 3 * t2 + 1) * keyH_[static_cast<size_t>(a)] +
           (t3 - 2 * t2 + t) * h * keySlope_[static_cast<size_t>(a)] +
           (-2 * t3 + 3 * t2) * keyH_[static_cast<size_t>(b)] +
           (t3 - t2) * h * keySlope_[static_cast<size_t>(b)];
}

// Gives an element's value, eased into its neighbour's around each joint. Both sides of a joint
// work out the same reach and meet at the halfway value: from 12 m wide to 10 m between long
// elements, the width is 12 at 25 m before, 11 at the joint and 10 at 25 m after.
double Centreline::Blend(double d, double (*value)(const CircuitElement&, const CircuitDescription&, int),
                         int side) const {
    const std::vector<CircuitElement>& elements = description_.elements;
    const int n = static_cast<int>(elements.size());
    const int e = ElementAt(d);
    const CircuitElement& here = elements[static_cast<size_t>(e)];
    const double begin = starts_[static_cast<size_t>(e)].s;
    const double end = begin + here.length;
    const double v = value(here, description_, side);
    const CircuitElement& before = elements[static_cast<size_t>((e - 1 + n) % n)];
    const CircuitElement& after = elements[static_cast<size_t>((e + 1) % n)];
    // Half of each element's length caps the reach, so the blends at the two ends of a short
    // element cannot overlap.
    const double reachBefore = std::min({kBlendReach, 0.5 * here.length, 0.5 * before.length});
    const double reachAfter = std::min({kBlendReach, 0.5 * here.length, 0.5 * after.length});
    if (d < begin + reachBefore && reachBefore > 0.0) {
        const double u = Smoothstep((d - (begin - reachBefore)) / (2.0 * reachBefore));
        return value(before, description_, side) + (v - value(before, description_, side)) * u;
    }
    if (d > end - reachAfter && reachAfter > 0.0) {
        const double u = Smoothstep((d - (end - reachAfter)) / (2.0 * reachAfter));
        return v + (value(after, description_, side) - v) * u;
    }
    return v;
}

// Computes the full centreline point at d, counted from the first element's beginning and wrapped
// into the lap. The position is exact for the element's shape, not interpolated between samples.
CentrePoint Centreline::Evaluate(double d) const {
    d = Wrap(d, length_);
    const int e = ElementAt(d);
    const CircuitElement& element = description_.elements[static_cast<size_t>(e)];
    const Pose& start = starts_[static_cast<size_t>(e)];
    const double t = std::clamp(d - start.s, 0.0, element.length);
    CentrePoint p;
    double psi = start.psi;
    if (element.kind == CircuitElement::kStraight) {
        p.x = start.x - std::sin(psi) * t;
        p.z = start.z + std::cos(psi) * t;
    } else {
        const double side = element.angle > 0.0 ? -1.0 : 1.0;
        const double cx = start.x + side * std::cos(psi) * element.radius;
        const double cz = start.z + side * std::sin(psi) * element.radius;
        // At the arc's end t is radius times the angle, so this adds exactly the element's angle
        // and the heading runs on into the next element.
        psi += (element.angle > 0.0 ? 1.0 : -1.0) * t / element.radius;
        p.x = cx - side * std::cos(psi) * element.radius;
        p.z = cz - side * std::sin(psi) * element.radius;
        // Positive for left turns, like the angle; ComputeClearance reads the inside of a turn
        // from this sign.
        p.curvature = (element.angle > 0.0 ? 1.0 : -1.0) / element.radius;
    }
    // The lap's small gap is spread along it, and the start line is the origin.
    p.x -= closure_.x * d / length_ + origin_.x;
    // Nothing is taken off at the lap's beginning, half the gap halfway and all of it at the end,
    // so the end meets the beginning.
    p.z -= closure_.z * d / length_ + origin_.z;
    // Heading and right are unit vectors at right angles, so a plain dot product with them gives
    // metres along and across; Nearest and ComputeClearance use them so.
    p.heading = {-std::sin(psi), std::cos(psi)};
    p.right = {std::cos(psi), std::sin(psi)};
    p.y = HeightAt(d);
    p.bank = Blend(d, &BankOf, 0);
    p.halfWidth = 0.5 * Blend(d, &WidthOf, 0);
    p.element = e;
    // Converts back to the distance from the start line, so a point's s can be handed to At again.
    p.s = Wrap(d - startOffset_, length_);
    return p;
}

CentrePoint Centreline::At(double s) const {
    // Evaluate wraps once more, as adding the offset can pass the end of the lap. Any s is
    // accepted, negative ones too.
    return Evaluate(Wrap(s, length_) + startOffset_);
}

double Centreline::ElementStart(int element) const {
    if (element < 0 || element >= static_cast<int>(starts_.size())) {
        return 0.0;
    }
    return Wrap(starts_[static_cast<size_t>(element)].s - startOffset_, length_);
}

// Surface and barrier come straight from the element and change abruptly at a joint; run-off is
// blended, and kerbs are carried over from neighbouring arcs.
CircuitSide Centreline::SideAt(double s, int side) const {
    const double d = Wrap(Wrap(s, length_) + startOffset_, length_);
    const std::vector<CircuitElement>& elements = description_.elements;
    const int n = static_cast<int>(elements.size());
    const int e = ElementAt(d);
    const CircuitElement& here = elements[static_cast<size_t>(e)];
    CircuitSide result = here.sides[side];
    result.runoff = Blend(d, &RunoffOf, side);
    // Only arcs pass their kerbs on: a straight's own kerbs end at its joints. An arc without a
    // kerb on this side also takes on the last 15 m next to an arc that has one.
    if (!result.kerb) {
        const double begin = starts_[static_cast<size_t>(e)].s;
        const CircuitElement& before = elements[static_cast<size_t>((e - 1 + n) % n)];
        const CircuitElement& after = elements[static_cast<size_t>((e + 1) % n)];
        result.kerb =
            (d - begin < kKerbOverrun && before.kind == CircuitElement::kArc && before.sides[side].kerb) ||
            (begin + here.length - d < kKerbOverrun && after.kind == CircuitElement::kArc &&
             after.sides[side].kerb);
    }
    return result;
}

// Finds the free room beside each sample, once per side, as the smaller of two limits: the inside
// of the local turn and half the distance to other parts of the lap. The result is then smoothed
// along the lap.
void Centreline::ComputeClearance() {
    const int n = static_cast<int>(samples_.size());
    const int window = std::max(1, static_cast<int>(std::lround(kClearanceWindow / kSampleStep)));
    for (int side = 0; side < 2; ++side) {
        const double sign = side == kSideRight ? 1.0 : -1.0;
        std::vector<double> raw(static_cast<size_t>(n), kFarClearance);
        for (int i = 0; i < n; ++i) {
            const CentrePoint& p = samples_[static_cast<size_t>(i)];
            double limit = kFarClearance;
            // Inside a turn: the tightest curvature near the point.
            for (int k = -window; k <= window; ++k) {
                // Adding n keeps the index from going negative near the first sample, and the
                // remainder wraps it past the last.
                const double c = samples_[static_cast<size_t>((i + k + n) % n)].curvature;
                // True when this side is the inside of the turn. An inner radius of 50 m limits
                // the room to 40 m, short of the arc's centre, where its cross-sections would all
                // meet.
                if (c * -sign > 0.0) {
                    limit = std::min(limit, kInsideShare / std::fabs(c));
                }
            }
            // Other parts of the lap across this side: each takes half the room between them.
            for (int j = 0; j < n; ++j) {
                // Every sample is compared with every other, so the work grows with the square of
                // the lap: 5 km means about 2500 samples and 6 million pairs per side.
                const CentrePoint& q = samples_[static_cast<size_t>(j)];
                const double apart = std::fabs(p.s - q.s);
                // Distance is taken the shorter way round: on a 1000 m lap, s = 10 and s = 990 are
                // 20 m apart and so count as the same part.
                if (std::min(apart, length_ - apart) < kSamePart) {
                    continue;
                }
                const double dx = q.x - p.x;
                const double dz = q.z - p.z;
                const double across = (dx * p.right.x + dz * p.right.z) * sign;
                const double along = dx * p.heading.x + dz * p.heading.z;
                // Counts only points on this side and within 45 degrees of straight across. Two
                // stretches 60 m apart then get 30 m each, and their claims do not overlap.
                if (across > 0.0 && std::fabs(along) < across) {
                    limit = std::min(limit, 0.5 * std::hypot(dx, dz));
                }
            }
            raw[static_cast<size_t>(i)] = limit;
        }
        // The smallest value near each point, then the mean of those: no sudden steps.
        std::vector<double> least(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            double m = kFarClearance;
            for (int k = -window; k <= window; ++k) {
                m = std::min(m, raw[static_cast<size_t>((i + k + n) % n)]);
            }
            least[static_cast<size_t>(i)] = m;
        }
        clearance_[side].assign(static_cast<size_t>(n), kFarClearance);
        for (int i = 0; i < n; ++i) {
            double sum = 0.0;
            for (int k = -window; k <= window; ++k) {
                sum += least[static_cast<size_t>((i + k + n) % n)];
            }
            // The mean cannot exceed the raw limit at i: each minimum in it was taken over a
            // window that includes i. This holds only while both passes use the same window.
            clearance_[side][static_cast<size_t>(i)] = sum / (2 * window + 1);
        }
    }
}

// Interpolates linearly between the two samples around s; with no samples it gives the far value.
double Centreline::Clearance(double s, int side) const {
    const std::vector<double>& values = clearance_[side == kSideRight ? 1 : 0];
    const int n = static_cast<int>(values.size());
    if (n == 0) {
        return kFarClearance;
    }
    // Distance expressed in samples: with 500 samples on 1000 m, s = 5 is position 2.5, the mean
    // of samples 2 and 3. After the last sample it interpolates back towards the first.
    const double position = Wrap(s, length_) / length_ * n;
    const int a = static_cast<int>(position) % n;
    const int b = (a + 1) % n;
    const double t = position - std::floor(position);
    return values[static_cast<size_t>(a)] * (1.0 - t) + values[static_cast<size_t>(b)] * t;
}

// Scans all samples for the closest one, then refines on the curve itself. The scan picks the
// right part of the lap where several pass close by; the refinement alone would only slide along
// the part it begins on.
void Centreline::Nearest(double x, double z, double& s, double& lateral) const {
    const int n = static_cast<int>(samples_.size());
    int best = 0;
    double bestDistance = 1e300;
    for (int i = 0; i < n; ++i) {
        const CentrePoint& p = samples_[static_cast<size_t>(i)];
        const double d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    // Refined on the exact curve: a few steps of projecting onto the local heading.
    s = samples_[static_cast<size_t>(best)].s;
    // Each step moves s by how far the point lies ahead of or behind the current one. A straight
    // is settled almost at once; on an arc the heading changes with s, so the step is repeated.
    for (int step = 0; step < 4; ++step) {
        const CentrePoint p = At(s);
        s = Wrap(s + (x - p.x) * p.heading.x + (z - p.z) * p.heading.z, length_);
    }
    // Evaluated afresh because the last step has moved s. The offset is positive to the right of
    // the direction of travel.
    const CentrePoint p = At(s);
    lateral = (x - p.x) * p.right.x + (z - p.z) * p.right.z;
}

// Covers the sampled centreline only: road width and run-off are not included, so callers must add
// their own margin. With no samples the minima stay above the maxima.
void Centreline::Bounds(double& minX, double& minZ, double& maxX, double& maxZ) const {
    minX = minZ = 1e300;
    maxX = maxZ = -1e300;
    for (const CentrePoint& p : samples_) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
}

} // namespace tools
