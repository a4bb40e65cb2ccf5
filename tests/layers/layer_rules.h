#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The layers of the tree and which of them each may include. Dependencies point down: the apps over the game
// library, the game over the engine, the simulation, the transport and the MPEG decoder, those over core,
// and core over the platform layer. Inside the game library: services, track, vehicle, race, presentation
// and audio, replay, gui and net, session. A file may include headers of its own layer and of the layers its
// layer uses, nothing else; only the platform layer (and the tests that drive it) includes the foreign
// libraries it stands over.
namespace layers {

// One include that breaks the rules, or a file no layer owns (line 0, include empty).
struct Violation {
    std::string file; // relative to the tree's root, '/'-separated
    int line = 0;
    std::string include;
    std::string reason;
};

// An upward include still allowed: the including file (relative to the root) and the include's text.
struct Exception {
    std::string file;
    std::string include;
};

// The game library's upward includes that remain until the changes that remove them. The list may only
// shrink: a listed include that is gone is reported, and the layering test caps the list's length.
const std::vector<Exception>& GameLibraryExceptions();

// Checks every C++ source and header under src/, tools/, bench/ and tests/ of the tree at root. Quoted
// includes resolve first beside the including file, then under the include roots the libraries publish
// (src/, tools/, tests/support/), as the compiler finds them; includes that resolve to no file of the tree
// are system headers and only checked against the foreign-library rule. An include that breaks the rules
// but is listed among the exceptions passes; a listed exception the tree no longer has is reported.
std::vector<Violation> CheckTree(const std::filesystem::path& root,
                                 const std::vector<Exception>& exceptions = {});

// "file:line: reason" for a failure message.
std::string Describe(const Violation& violation);

} // namespace layers
