// The main of every suite. A suite runs the same from ctest, from scripts/test or started by hand with a
// --gtest_filter: the settings it needs are defaults here, and a variable set in the environment still wins.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "one_shard.h"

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

namespace one_shard {

namespace {

// Filled before main, by the suites' static objects.
std::set<std::string>& Registered() {
    static std::set<std::string> fixtures;
    return fixtures;
}

} // namespace

bool Keep(const char* fixture) {
    Registered().insert(fixture);
    return true;
}

const std::set<std::string>& Kept() {
    return Registered();
}

std::vector<std::string> Deal(const std::vector<Test>& tests, const std::set<std::string>& kept, int shards,
                              int shard) {
    auto disabled = [](const std::string& name) {
        return name.rfind("DISABLED_", 0) == 0 || name.find("/DISABLED_") != std::string::npos;
    };
    std::vector<std::string> dealt;
    int turn = 0;
    std::string together;
    int togetherShard = 0;
    for (const Test& test : tests) {
        const std::string fixture = test.suite.substr(test.suite.rfind('/') + 1);
        if (shards < 1 || disabled(test.suite) || disabled(test.name)) {
            continue;
        }
        int to = 0;
        if (kept.count(fixture) > 0) {
            if (test.suite != together) {
                together = test.suite;
                togetherShard = turn++ % shards;
            }
            to = togetherShard;
        } else {
            together.clear();
            to = turn++ % shards;
        }
        if (to == shard) {
            dealt.push_back(test.suite + "." + test.name);
        }
    }
    return dealt;
}

} // namespace one_shard

namespace {

// A shard's run of a suite where some fixtures stay in one shard: the shard's tests are picked here by name,
// and gtest, its sharding variables gone, runs them (its death tests' children, started with the variables
// gone, run theirs as asked).
void DealShard() {
    const char* total = std::getenv("GTEST_TOTAL_SHARDS");
    const char* index = std::getenv("GTEST_SHARD_INDEX");
    if (total == nullptr || index == nullptr || one_shard::Kept().empty() ||
        std::string(GTEST_FLAG_GET(filter)) != "*") {
        return;
    }
    const int shards = std::atoi(total);
    const int shard = std::atoi(index);
    if (shards < 1 || shard < 0 || shard >= shards) {
        return;
    }
    std::vector<one_shard::Test> tests;
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            tests.push_back({suite.name(), suite.GetTestInfo(j)->name()});
        }
    }
    std::string filter;
    for (const std::string& name : one_shard::Deal(tests, one_shard::Kept(), shards, shard)) {
        filter += (filter.empty() ? "" : ":") + name;
    }
    unsetenv("GTEST_TOTAL_SHARDS");
    unsetenv("GTEST_SHARD_INDEX");
    // "-*": nothing, for a shard dealt no test.
    GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
}

// The processor seconds the process and the children it waited for have used so far (its threads and the
// programs a test runs included).
double ProcessorSeconds() {
    double seconds = 0.0;
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage usage{};
        if (getrusage(who, &usage) == 0) {
            for (const timeval& t : {usage.ru_utime, usage.ru_stime}) {
                seconds += static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec);
            }
        }
    }
    return seconds;
}

// With VARONDA_TEST_TIMES=<file>, each test appends a line "<processor s> <wall s> <suite>.<test>" to the
// file: on a shared, loaded machine the wall time says little of what a test costs, its processor time does.
class TestTimes : public testing::EmptyTestEventListener {
public:
    explicit TestTimes(std::FILE* file) : file_(file) {}
    ~TestTimes() override { std::fclose(file_); }
    TestTimes(const TestTimes&) = delete;
    TestTimes& operator=(const TestTimes&) = delete;

    void OnTestStart(const testing::TestInfo&) override {
        processor_ = ProcessorSeconds();
        wall_ = std::chrono::steady_clock::now();
    }
    void OnTestEnd(const testing::TestInfo& info) override {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_;
        std::fprintf(file_, "%.2f %.2f %s.%s\n", ProcessorSeconds() - processor_, wall.count(),
                     info.test_suite_name(), info.name());
        std::fflush(file_);
    }

private:
    std::FILE* file_;
    double processor_ = 0.0;
    std::chrono::steady_clock::time_point wall_;
};

} // namespace

int main(int argc, char** argv) {
    // No display and no sound card: SDL's dummy drivers, unless a suite that draws asked for the offscreen
    // one before main. Mesa's software renderer draws on the calling thread, and without its shader cache
    // on disk it starts no cache thread either: no driver thread is left to the leak checker, and no suite
    // writes into the user's cache folder.
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    // Nor the desktop the suite was started from: with a shell's display the drawing suites' EGL would talk
    // to that display (and the leak checker would find its libraries' allocations), unlike on a machine
    // without one. The end-to-end tests that want a display start their own X server.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // OpenAL Soft's null output: a game that starts its sound mixes into nothing, on any machine.
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    // A first profile is named after the login name: the same name on every machine.
    setenv("USER", "Tester", 1);
    testing::InitGoogleTest(&argc, argv);
    if (const char* times = std::getenv("VARONDA_TEST_TIMES")) {
        if (std::FILE* file = std::fopen(times, "a")) {
            testing::UnitTest::GetInstance()->listeners().Append(new TestTimes(file));
        }
    }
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
    DealShard();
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
