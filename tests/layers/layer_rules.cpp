#include "layer_rules.h"

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace layers {
namespace {

struct Layer {
    std::string name;
    std::vector<std::string> folders; // relative to the root; the longest match owns a file
    std::vector<std::string> uses;    // the layers whose headers it may include besides its own
    bool foreignLibraries = false;    // may include SDL, OpenGL, FFmpeg, OpenAL, sockets and the like
};

const std::vector<std::string> kLibraries = {
    "platform", "platform/window", "platform/input", "platform/gfx", "platform/movie", "platform/audio",
    "core",     "engine",          "physics",        "transport",    "serverlist",     "mpeg decoder"};

// The game library's layers, bottom to top: the services (messages, profile, input, session state, clock,
// catalogues), the track, the cars, race control, presentation and sound side by side, the replay, the
// menus and the network side by side, and the session's program.
const std::vector<std::string> kGameLayers = {"services", "track",  "vehicle", "race", "presentation",
                                              "audio",    "replay", "gui",     "net",  "session"};

std::vector<std::string> Plus(std::vector<std::string> list, std::initializer_list<const char*> more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

std::vector<std::string> Plus(std::vector<std::string> list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

bool IsGameLayer(const std::string& name) {
    return std::find(kGameLayers.begin(), kGameLayers.end(), name) != kGameLayers.end();
}

// The real arrows, as the libraries link. A folder below another layer's folder (src/platform/window under
// src/platform) is a layer of its own; a sub-folder nobody names belongs to its parent's layer.
const std::vector<Layer>& Layers() {
    static const std::vector<Layer> layers = {
        {"platform", {"src/platform"}, {}, true},
        {"platform/window", {"src/platform/window"}, {"platform"}, true},
        {"platform/input", {"src/platform/input"}, {"platform", "platform/window"}, true},
        {"platform/gfx", {"src/platform/gfx"}, {"platform"}, true},
        {"platform/movie", {"src/platform/movie"}, {"platform"}, true},
        {"platform/audio", {"src/platform/audio"}, {"platform"}, true},
        {"platform/movie/writer", {"src/platform/movie/writer"}, {"platform", "platform/movie"}, true},
        {"platform/dialog", {"src/platform/dialog"}, {"platform"}, true},
        {"core", {"src/core"}, {"platform"}},
        {"engine", {"src/engine"}, {"core", "platform", "platform/window", "platform/gfx", "platform/movie"}},
        // The simulation runs headless and never reads a clock: core only, not even the platform layer.
        {"physics", {"src/physics"}, {"core"}},
        {"transport", {"src/net/transport"}, {"core", "platform"}},
        // The query protocol and server list: a library of its own under the network session's folder.
        {"serverlist", {"src/net/serverlist"}, {"core", "platform"}},
        {"mpeg decoder", {"src/audio/mpeg"}, {"core"}},
        // The game library: each layer over the ones before it; the peers (presentation and audio, gui and
        // net) do not include each other. The standalone libraries inside src/net and src/audio are the
        // transport's, the server list's and the decoder's, by their longer folders.
        {"services", {"src/game"}, kLibraries},
        {"track", {"src/track"}, Plus(kLibraries, {"services"})},
        {"vehicle", {"src/vehicle"}, Plus(kLibraries, {"services", "track"})},
        {"race", {"src/race"}, Plus(kLibraries, {"services", "track", "vehicle"})},
        {"presentation", {"src/presentation"}, Plus(kLibraries, {"services", "track", "vehicle", "race"})},
        {"audio", {"src/audio"}, Plus(kLibraries, {"services", "track", "vehicle", "race"})},
        {"replay",
         {"src/replay"},
         Plus(kLibraries, {"services", "track", "vehicle", "race", "presentation", "audio"})},
        {"gui",
         {"src/gui"},
         Plus(kLibraries, {"services", "track", "vehicle", "race", "presentation", "audio", "replay"})},
        {"net",
         {"src/net"},
         Plus(kLibraries, {"services", "track", "vehicle", "race", "presentation", "audio", "replay"})},
        {"session",
         {"src/session"},
         Plus(kLibraries,
              {"services", "track", "vehicle", "race", "presentation", "audio", "replay", "gui", "net"})},
        {"game program", {"src/apps/varonda"}, Plus(kLibraries, kGameLayers)},
        // The configuration tool stands on the engine alone, with the dialog boxes of the desktop.
        {"configuration tool",
         {"src/apps/vizcal"},
         {"engine", "core", "platform", "platform/window", "platform/gfx", "platform/dialog"}},
        // Content tools write the engine's formats without the engine, so the engine's readers check them;
        // they may use Debian's writers (stb_image_write for the loading screen's JPEG pictures).
        {"tools", {"tools"}, {"platform", "core", "physics"}, true},
        // Benchmarks measure the suites' own fixtures (a car-like multibody model, generated ground, the MPEG
        // decoder's reference streams).
        {"bench",
         {"bench"},
         Plus(Plus(kLibraries, kGameLayers), {"tools", "physics test support", "mpeg decoder test support"})},
        {"test support", {"tests/support"}, {"platform", "platform/gfx", "core"}, true},
        {"layering test", {"tests/layers"}, {"test support"}, true},
        // Helpers for the suites of the engine and of what stands on it.
        {"engine test support",
         {"tests/support/engine_support"},
         {"engine", "core", "platform", "platform/gfx"},
         true},
        // Generated ground and other fixtures for the suites of the simulation and of what stands on it.
        {"physics test support", {"tests/support/physics_support"}, {"physics", "core"}, true},
        // Test signals, twolame streams and libmpg123 as the reference, for the decoder's suite and
        // benchmark.
        {"mpeg decoder test support", {"tests/support/mpeg_support"}, {"mpeg decoder", "core"}, true},
        // A lossy loopback link for the suites that join a transport over a bad path.
        {"transport test support", {"tests/support/net_support"}, {"transport", "core", "platform"}, true},
        // Helpers that bring the game's shared state to where the suites of the game's folders start.
        {"game test support",
         {"tests/support/game_support"},
         Plus(Plus(kLibraries, kGameLayers), {"test support"}),
         true},
    };
    return layers;
}

// What any suite may include besides the layer it tests: the shared helpers, the content tools that write
// its fixtures, and the movie writer that makes movies of known pixels.
const std::vector<std::string> kTestHelpers = {"test support", "tools", "platform/movie/writer"};

// The libraries only the platform layer includes (by prefix of the include's text).
constexpr std::string_view kForeign[] = {
    "SDL",         "GL/",          "GLES",         "EGL/",        "KHR/",           "X11/",  "wayland",
    "libavcodec/", "libavformat/", "libavutil/",   "libswscale/", "libswresample/", "stb/",  "stb_",
    "AL/",         "mpg123.h",     "sys/socket.h", "sys/un.h",    "netinet/",       "arpa/", "netdb.h",
    "dlfcn.h",     "png.h",        "turbojpeg.h",  "jpeglib.h"};
// GTK and the libraries under it, which only the platform's dialog layer includes.
constexpr std::string_view kForeignDesktop[] = {"gtk/", "gdk/", "glib", "gio/", "pango/", "cairo"};

bool InFolder(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The layer owning a '/'-separated path relative to the root, by the longest folder that holds it.
const Layer* OwnerOf(const std::string& path) {
    const Layer* owner = nullptr;
    size_t longest = 0;
    for (const Layer& layer : Layers()) {
        for (const std::string& folder : layer.folders) {
            if (folder.size() > longest && InFolder(path, folder)) {
                owner = &layer;
                longest = folder.size();
            }
        }
    }
    return owner;
}

// The rules one file follows: its layer's, or for a suite under tests/ those of the layer it tests plus the
// test helpers. tests/<folder>/ tests src/<folder>/, and tests/platform_gfx/ tests src/platform/gfx/.
struct Rules {
    std::string name;
    std::vector<std::string> allowed; // its own layer included
    bool foreignLibraries = false;
};

std::optional<Rules> RulesFor(const std::string& path) {
    if (const Layer* layer = OwnerOf(path)) {
        Rules rules{layer->name, layer->uses, layer->foreignLibraries};
        rules.allowed.push_back(layer->name);
        return rules;
    }
    constexpr std::string_view kTests = "tests/";
    if (path.compare(0, kTests.size(), kTests) != 0) {
        return std::nullopt;
    }
    std::string mirrored = "src/" + path.substr(kTests.size());
    // Suites that draw for real sit beside the folder they test: tests/platform_gfx/ tests src/platform/gfx/,
    // tests/presentation_gfx/ tests src/presentation/, tests/gui_gfx/ tests src/gui/.
    for (const auto& [suite, tested] :
         {std::pair<std::string_view, std::string_view>{"src/platform_gfx/", "src/platform/gfx/"},
          {"src/presentation_gfx/", "src/presentation/"},
          {"src/gui_gfx/", "src/gui/"}}) {
        if (mirrored.compare(0, suite.size(), suite) == 0) {
            mirrored = std::string(tested) + mirrored.substr(suite.size());
            break;
        }
    }
    const Layer* tested = OwnerOf(mirrored);
    if (tested == nullptr) {
        return std::nullopt;
    }
    Rules rules{"tests of " + tested->name, tested->uses, true};
    rules.allowed.push_back(tested->name);
    if (IsGameLayer(tested->name)) {
        // The game library's suites set up a session through any of its managers: the whole library.
        rules = Rules{"tests of the game library", Plus(kLibraries, kGameLayers), true};
    }
    rules.allowed.insert(rules.allowed.end(), kTestHelpers.begin(), kTestHelpers.end());
    for (const auto& [library, support] :
         {std::pair<const char*, const char*>{"engine", "engine test support"},
          {"physics", "physics test support"},
          {"mpeg decoder", "mpeg decoder test support"},
          {"transport", "transport test support"},
          {"services", "game test support"}}) {
        if (std::find(rules.allowed.begin(), rules.allowed.end(), library) != rules.allowed.end()) {
            rules.allowed.push_back(support);
        }
    }
    return rules;
}

bool IsSource(const fs::path& path) {
    const std::string extension = path.extension().string();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".cc" ||
           extension == ".inl";
}

// '/'-separated path of a file relative to the root, if it lies inside the tree.
std::optional<std::string> InTree(const fs::path& root, const fs::path& path) {
    const fs::path relative = path.lexically_normal().lexically_relative(root);
    if (relative.empty() || *relative.begin() == "..") {
        return std::nullopt;
    }
    return relative.generic_string();
}

// The tree's file an include names, found as the compiler finds it.
std::optional<std::string> Resolve(const fs::path& root, const std::string& from, const std::string& text,
                                   bool quoted) {
    std::vector<fs::path> candidates;
    if (quoted) {
        candidates.push_back((root / from).parent_path() / text);
    }
    for (const char* includeRoot : {"src", "tools", "tests/support"}) {
        candidates.push_back(root / includeRoot / text);
    }
    for (const fs::path& candidate : candidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) {
            return InTree(root, candidate);
        }
    }
    return std::nullopt;
}

struct Include {
    int line = 0;
    std::string text;
    bool quoted = false;
};

// The #include lines of a file: '#', 'include', then the name in quotes or angle brackets.
std::vector<Include> ReadIncludes(const fs::path& path) {
    std::vector<Include> includes;
    std::ifstream in(path);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        size_t at = line.find_first_not_of(" \t");
        if (at == std::string::npos || line[at] != '#') {
            continue;
        }
        at = line.find_first_not_of(" \t", at + 1);
        constexpr std::string_view kInclude = "include";
        if (at == std::string::npos || line.compare(at, kInclude.size(), kInclude) != 0) {
            continue;
        }
        at = line.find_first_not_of(" \t", at + kInclude.size());
        if (at == std::string::npos || (line[at] != '"' && line[at] != '<')) {
            continue;
        }
        const char close = line[at] == '"' ? '"' : '>';
        const size_t end = line.find(close, at + 1);
        if (end == std::string::npos) {
            continue;
        }
        includes.push_back({number, line.substr(at + 1, end - at - 1), close == '"'});
    }
    return includes;
}

bool IsForeign(const std::string& text) {
    const auto matches = [&](std::string_view prefix) { return text.compare(0, prefix.size(), prefix) == 0; };
    return std::any_of(std::begin(kForeign), std::end(kForeign), matches) ||
           std::any_of(std::begin(kForeignDesktop), std::end(kForeignDesktop), matches);
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "" : ", ") + name;
    }
    return text.empty() ? "nothing else" : text;
}

bool Listed(const std::vector<Exception>& exceptions, const std::string& file, const std::string& include,
            std::vector<bool>& used) {
    for (size_t i = 0; i < exceptions.size(); ++i) {
        if (file == exceptions[i].file && include == exceptions[i].include) {
            used[i] = true;
            return true;
        }
    }
    return false;
}

void CheckFile(const fs::path& root, const std::string& file, const std::vector<Exception>& exceptions,
               std::vector<bool>& used, std::vector<Violation>& out) {
    const std::optional<Rules> rules = RulesFor(file);
    if (!rules) {
        out.push_back({file, 0, "", "no layer owns this folder; name it in the layering rules"});
        return;
    }
    for (const Include& include : ReadIncludes(root / file)) {
        const std::optional<std::string> target = Resolve(root, file, include.text, include.quoted);
        if (!target) {
            if (IsForeign(include.text) && !rules->foreignLibraries) {
                out.push_back({file, include.line, include.text,
                               rules->name + " includes a library only the platform layer may include"});
            }
            continue;
        }
        const std::optional<Rules> targetRules = RulesFor(*target);
        const Layer* targetLayer = OwnerOf(*target);
        if (targetLayer == nullptr) {
            // A suite's own helper header beside its tests belongs to that suite alone.
            if (targetRules && targetRules->name == rules->name) {
                continue;
            }
            out.push_back({file, include.line, include.text,
                           rules->name + " includes " + *target + ", which is no library's header"});
            continue;
        }
        if (std::find(rules->allowed.begin(), rules->allowed.end(), targetLayer->name) ==
                rules->allowed.end() &&
            !Listed(exceptions, file, include.text, used)) {
            out.push_back({file, include.line, include.text,
                           rules->name + " includes " + targetLayer->name + "; it may include " +
                               Joined(rules->allowed)});
        }
    }
}

} // namespace

const std::vector<Exception>& GameLibraryExceptions() {
    // None left: every layer reaches those above it only through the links the program fills.
    static const std::vector<Exception> exceptions = {};
    return exceptions;
}

std::vector<Violation> CheckTree(const fs::path& root, const std::vector<Exception>& exceptions) {
    std::vector<std::string> files;
    for (const char* top : {"src", "tools", "bench", "tests"}) {
        std::error_code error;
        for (fs::recursive_directory_iterator it(root / top, error), end; !error && it != end;
             it.increment(error)) {
            if (it->is_regular_file(error) && IsSource(it->path())) {
                if (const std::optional<std::string> file = InTree(root, it->path())) {
                    files.push_back(*file);
                }
            }
        }
    }
    // Directory order is the file system's; sort so the report reads the same everywhere.
    std::sort(files.begin(), files.end());
    std::vector<Violation> violations;
    std::vector<bool> used(exceptions.size(), false);
    for (const std::string& file : files) {
        CheckFile(root, file, exceptions, used, violations);
    }
    for (size_t i = 0; i < exceptions.size(); ++i) {
        if (!used[i]) {
            violations.push_back(
                {exceptions[i].file, 0, exceptions[i].include,
                 "listed as an allowed upward include, but it is gone: take it off the list"});
        }
    }
    return violations;
}

std::string Describe(const Violation& violation) {
    std::string text = violation.file + ":" + std::to_string(violation.line) + ": ";
    if (!violation.include.empty()) {
        text += "#include \"" + violation.include + "\": ";
    }
    return text + violation.reason;
}

} // namespace layers
