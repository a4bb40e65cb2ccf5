// The main of every suite. A suite runs the same from ctest, from scripts/test or started by hand with a
// --gtest_filter: the settings it needs are defaults here, and a variable set in the environment still wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

extern "C" {

// Leaks are errors; a sanitizer's report ends the process at once so that no later test hides it.
// The address sanitizer of this tool chain guesses where a library's dynamic thread-local block begins from
// the 16 bytes before it whenever the block happens to start 16 bytes into a page; with this C library those
// bytes are a heap chunk's header, and the leak checker's tracer then reads from a garbage address ("Tracer
// caught signal 11" in about one run of the whole set in five, wherever the OpenGL driver's block landed).
// Without that guessing the blocks are still scanned: the loader allocates them, and the leak checker counts
// what the loader allocated as reachable and follows the pointers in it.
const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0";
}

const char* __ubsan_default_options() {
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"

int main(int argc, char** argv) {
    // No display and no sound card: SDL's dummy drivers, unless a suite that draws asked for the offscreen
    // one before main. Mesa's software renderer draws on the calling thread, and without its shader cache
    // on disk it starts no cache thread either: no driver thread is left to the leak checker, and no suite
    // writes into the user's cache folder.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // OpenAL Soft's null output: a game that starts its sound mixes into nothing, on any machine.
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // A first profile is named after the login name: the same name on every machine.
    setenv("USER", "Tester", 1);
    testing::InitGoogleTest(&argc, argv);
    // Every run works in a scratch folder of its own, removed at the end: what a test writes relative to the
    // current folder without asking for a place (the model loader's error file, a trace log) never lands
    // in the build or the source tree. Tests that need a folder of their own set it themselves.
    std::error_code error;
    std::string scratch = (std::filesystem::temp_directory_path(error) / "varonda-run-XXXXXX").string();
    const bool inScratch = mkdtemp(scratch.data()) != nullptr && chdir(scratch.c_str()) == 0;
    // The game keeps its writable files in the user's data folder: a suite's, and the programs it starts,
    // are in its scratch folder, never the user's.
    if (inScratch) {
        setenv("XDG_DATA_HOME", (scratch + "/data-home").c_str(), 1);
    }
    const int status = RUN_ALL_TESTS();
    if (inScratch) {
        std::filesystem::current_path(std::filesystem::temp_directory_path(error), error);
        std::filesystem::remove_all(scratch, error);
    }
#if defined(__SANITIZE_ADDRESS__)
    // The leak check now, while every thread the suite's libraries keep is alive and idle, and not at exit,
    // where it would stop the world while the exit handlers are ending some of them. Once done, it is not
    // done again.
    __lsan_do_leak_check();
#endif
    return status;
}
