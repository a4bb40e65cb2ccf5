#include "apps/vizcal/vizcal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_folder.h"

extern char** environ;

namespace {

using namespace vizcal;
namespace fs = std::filesystem;

TEST(CommandLineTest, TheFirstArgumentIsTheProgramToStartAgainAndTheRestAreItsArguments) {
    const struct {
        std::vector<const char*> argv;
        int32_t noRelaunch;
        const char* path;
        std::vector<std::string> arguments;
    } cases[] = {
        {{"vizcal"}, 1, "", {}},
        {{"vizcal", ""}, 1, "", {}},   // the name and one blank: no argument
        {{"vizcal", "  "}, 1, "", {}}, // blanks alone
        {{"vizcal", "/opt/varonda/varonda"}, 0, "/opt/varonda/varonda", {}},
        // The game's own form: its name, two blanks and its path; the blanks are no part of the path.
        {{"vizcal", "  /opt/varonda/varonda"}, 0, "/opt/varonda/varonda", {}},
        // The game quotes its path, so a path with blanks comes as one argument, and stays whole.
        {{"vizcal", "/home/a b/My Game/varonda"}, 0, "/home/a b/My Game/varonda", {}},
        {{"vizcal", "/home/a b/My Game/varonda", "trace=2", "config=my test.ini"},
         0,
         "/home/a b/My Game/varonda",
         {"trace=2", "config=my test.ini"}},
        {{"vizcal", "/path/with \"quotes\"/game"}, 0, "/path/with \"quotes\"/game", {}},
    };
    for (const auto& c : cases) {
        ToolState tool;
        ParseCommandLine(static_cast<int>(c.argv.size()), c.argv.data(), tool);
        EXPECT_EQ(tool.noRelaunch, c.noRelaunch) << c.path;
        EXPECT_EQ(tool.relaunchPath, c.path);
        EXPECT_EQ(tool.relaunchArguments, c.arguments) << c.path;
    }
}

// Waits up to the seconds for the condition, checking every 50 ms.
bool WaitFor(const std::function<bool()>& condition, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return condition();
}

// A program that leaves a mark when it runs: a shell script writing its folder into a file.
std::string MarkingProgram(const TempDir& dir, const std::string& name) {
    const std::string path = dir.Write(name, "#!/bin/sh\npwd > \"" + dir.File("started") + "\"\n");
    chmod(path.c_str(), 0755);
    return path;
}

TEST(RelaunchTest, OnlyFinishWithAnArgumentStartsTheProgram) {
    TempDir dir;
    const std::string program = MarkingProgram(dir, "my game/varonda");
    const std::string mark = dir.File("started");
    ToolState tool;
    tool.relaunchPath = program;
    tool.noRelaunch = 0;
    tool.dialogResult = -1;
    EXPECT_FALSE(Relaunch(tool));
    tool.dialogResult = 0;
    tool.noRelaunch = 1;
    EXPECT_FALSE(Relaunch(tool));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(mark));
    tool.noRelaunch = 0;
    {
        ScopedCurrentDir here(dir.Path());
        ASSERT_TRUE(Relaunch(tool));
    }
    ASSERT_TRUE(WaitFor([&] { return ReadAll(mark).size() > 0; }, 10.0));
    // Started in the tool's folder.
    EXPECT_EQ(fs::path(ReadAll(mark).substr(0, ReadAll(mark).size() - 1)), fs::canonical(dir.Path()));
    tool.relaunchPath = dir.File("no such program");
    EXPECT_FALSE(Relaunch(tool));
}

TEST(RelaunchTest, TheProgramGetsItsArgumentsAndAFailureSaysWhy) {
    TempDir dir;
    const std::string program = dir.Write("my game/varonda", "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" +
                                                                 dir.File("arguments") + "\"\n");
    chmod(program.c_str(), 0755);
    const char* argv[] = {"vizcal", program.c_str(), "trace=2", "config=my test.ini"};
    ToolState tool;
    ParseCommandLine(4, argv, tool);
    tool.dialogResult = 0;
    std::string error;
    ASSERT_TRUE(Relaunch(tool, &error)) << error;
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir.File("arguments")).size() > 0; }, 10.0));
    EXPECT_EQ(ReadAll(dir.File("arguments")), "trace=2\nconfig=my test.ini\n");

    tool.relaunchPath = dir.File("no such program");
    EXPECT_FALSE(Relaunch(tool, &error));
    EXPECT_NE(error, "");
    // Not due (no Finish): no reason to give.
    error.clear();
    tool.dialogResult = -1;
    EXPECT_FALSE(Relaunch(tool, &error));
    EXPECT_EQ(error, "");
}

// A child process with its exit status.
class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
          const std::string& folder) {
        // The suite's environment, less the variables the child is given.
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('=') + 1);
            bool overridden = false;
            for (const std::string& extra : extraEnv) {
                overridden = overridden || extra.compare(0, name.size(), name) == 0;
            }
            if (!overridden) {
                env.push_back(entry);
            }
        }
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (folder + "/child.log").c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        started_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (started_ && !ended_) {
            // Asked first, so that an X server removes its lock and socket.
            kill(pid_, SIGTERM);
            if (Wait(5.0) == -1000) {
                kill(pid_, SIGKILL);
                Wait(5.0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool Started() const { return started_; }
    pid_t Pid() const { return pid_; }
    // The exit status once the child ended within the seconds; -1000 otherwise.
    int Wait(double seconds) {
        int status = 0;
        const bool done = WaitFor(
            [&] {
                if (!ended_ && waitpid(pid_, &status, WNOHANG) == pid_) {
                    ended_ = true;
                    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                }
                return ended_;
            },
            seconds);
        return done ? status_ : -1000;
    }

private:
    pid_t pid_ = 0;
    bool started_ = false;
    bool ended_ = false;
    int status_ = 0;
};

// An X server of the test's own (Xvfb, on the first free display it finds) for the program's dialog.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        const std::string fd = std::to_string(fds[1]);
        TempDir& dir = dir_;
        server_ = std::make_unique<Child>(std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", fd,
                                                                   "-screen", "0", "1024x768x24", "-nolisten",
                                                                   "tcp", "-noreset"},
                                          std::vector<std::string>{}, dir.Path());
        // Xvfb writes its display number on the descriptor once it listens, and the line's end in a write of
        // its own: the pipe stays open until that has come too, as a server whose second write fails on a
        // closed pipe ends at once.
        close(fds[1]);
        std::string line;
        char piece[16];
        ssize_t got = 0;
        while (line.find('\n') == std::string::npos &&
               ((got = read(fds[0], piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))) {
            line.append(piece, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        }
        close(fds[0]);
        if (line.find('\n') != std::string::npos) {
            display_ = ":" + line.substr(0, line.find('\n'));
        }
    }
    const std::string& Display() const { return display_; }

    // Runs xdotool against this display; true when it succeeded.
    bool XdoTool(const std::string& arguments) const {
        const std::string command = "DISPLAY=" + display_ + " xdotool " + arguments + " >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    // Gives the tool's window the keyboard focus (there is no window manager to do it); false while it does
    // not exist.
    bool FocusTool() const {
        return XdoTool("search --sync --onlyvisible --name 'DRAV 3D Setup' windowfocus --sync");
    }
    bool Key(const char* key) const { return FocusTool() && XdoTool(std::string("key ") + key); }

private:
    TempDir dir_;
    std::unique_ptr<Child> server_;
    std::string display_;
};

// The program itself, in a game folder, on an X server, driven by key presses.
class ProgramTest : public testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists("/usr/bin/Xvfb") || std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "Xvfb and xdotool are installed by scripts/setup";
        }
        ASSERT_FALSE(x_.Display().empty()) << "Xvfb did not start";
        // The benchmark starts at texture level 1 (16 MB of video memory) to keep the run short.
        folder_ = std::make_unique<ToolFolder>(std::map<std::string, std::string>{{"VIDEORAM", "16"}});
    }

    // extraEnv: variables of the child's besides the display's.
    std::unique_ptr<Child> Start(const std::vector<std::string>& arguments,
                                 const std::vector<std::string>& extraEnv = {}) {
        std::vector<std::string> args = {VIZCAL_PROGRAM};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // GTK keeps what it allocates for the process's life; the tool's own code is leak-checked in-process.
        std::vector<std::string> env{"DISPLAY=" + x_.Display(), "ASAN_OPTIONS=detect_leaks=0",
                                     "NO_AT_BRIDGE=1", "SDL_VIDEODRIVER=x11", "GDK_BACKEND=x11"};
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        auto child = std::make_unique<Child>(args, env, folder_->Dir().Path());
        EXPECT_TRUE(child->Started());
        return child;
    }

    // Enter through the steps: adapter, mode, Analyze; waits for the benchmark's recommendation; Finish.
    void FinishWithTheBenchmark() {
        for (int step = 0; step < 3; ++step) {
            ASSERT_TRUE(x_.Key("Return")) << step;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        ASSERT_TRUE(WaitFor(
            [&] {
                return ReadAll(folder_->Dir().File("sysinfo.txt.tmp")).find("Recommended Texture") !=
                       std::string::npos;
            },
            120.0))
            << ReadAll(folder_->Dir().File("child.log"));
        // The dialog shows again once the run is over.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(x_.Key("Return"));
    }

    XServer x_;
    std::unique_ptr<ToolFolder> folder_;
};

TEST_F(ProgramTest, WithoutAnArgumentFinishOnlyWritesTheFile) {
    std::unique_ptr<Child> tool = Start({});
    FinishWithTheBenchmark();
    EXPECT_EQ(tool->Wait(30.0), 0) << ReadAll(folder_->Dir().File("child.log"));
    EXPECT_EQ(folder_->Setting("VIDEOGUID").size(), 36u);
    EXPECT_EQ(folder_->Setting("RUNBENCHMARKS"), "1");
    EXPECT_NE(folder_->Setting("CPURATING"), "");
    // The report's layout: its labels in their order.
    std::istringstream lines(folder_->Sysinfo());
    std::vector<std::string> labels;
    std::string line;
    while (std::getline(lines, line)) {
        labels.push_back(line.substr(0, line.find(':') + 1));
    }
    EXPECT_EQ(labels,
              (std::vector<std::string>{
                  "CPU Type:", "System RAM:", "OpenGL Version:", "Video Card:", "Video RAM:",
                  "Full Triangle Rate:", "High Triangle Rate:", "Medium Triangle Rate:",
                  "Minimum Triangle Rate:", "Recommended Object Detail:", "Recommended Texture Detail:"}));
}

TEST_F(ProgramTest, FinishStartsTheProgramItWasGiven) {
    const std::string game = MarkingProgram(folder_->Dir(), "game folder/varonda");
    std::unique_ptr<Child> tool = Start({game});
    FinishWithTheBenchmark();
    EXPECT_EQ(tool->Wait(30.0), 0) << ReadAll(folder_->Dir().File("child.log"));
    EXPECT_TRUE(WaitFor([&] { return fs::exists(folder_->Dir().File("started")); }, 10.0));
    EXPECT_EQ(folder_->Setting("VIDEOGUID").size(), 36u);
}

TEST_F(ProgramTest, AGameThatCannotBeStartedIsReportedToThePlayer) {
    std::unique_ptr<Child> tool = Start({folder_->Dir().File("no such game"), "trace=2"});
    FinishWithTheBenchmark();
    ASSERT_TRUE(WaitFor([&] { return folder_->Setting("VIDEOGUID").size() == 36u; }, 30.0))
        << ReadAll(folder_->Dir().File("child.log"));
    // The configuration is written, and the tool does not end unseen: it waits in a message box for the
    // player to read why the game did not start.
    EXPECT_EQ(tool->Wait(3.0), -1000) << ReadAll(folder_->Dir().File("child.log"));
}

TEST_F(ProgramTest, EscapeCancelsWritesNothingAndStartsNothing) {
    const std::string game = MarkingProgram(folder_->Dir(), "varonda");
    std::unique_ptr<Child> tool = Start({game});
    ASSERT_TRUE(x_.Key("Return"));
    ASSERT_TRUE(x_.Key("Escape"));
    EXPECT_EQ(tool->Wait(30.0), 255) << ReadAll(folder_->Dir().File("child.log"));
    EXPECT_EQ(folder_->Ini(), folder_->IniWritten());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(fs::exists(folder_->Dir().File("started")));
    EXPECT_EQ(folder_->Sysinfo().substr(0, 10), "CPU Type: ");
}

// A user's folder the game cannot have (its name taken by a file, or below a file): the game would not start,
// and the tool does not measure and write a configuration for it either. It says why and ends failing,
// without showing its dialog, writing anything or starting the game.
TEST_F(ProgramTest, AUsersFolderThatCannotBeHadEndsTheToolWithTheReason) {
    const std::string data = folder_->Dir().File("data");
    fs::create_directories(data);
    std::ofstream(data + "/Varonda") << "not a folder";
    struct Case {
        std::string dataHome;
        std::string said;
    };
    const Case cases[] = {
        {data, "vizcal: The game keeps this user's files in \"" + data + "/Varonda/\""},
        {data + "/Varonda/share", std::string("(") + std::strerror(ENOTDIR) + ")"},
    };
    const std::string game = MarkingProgram(folder_->Dir(), "varonda");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataHome);
        fs::remove(folder_->Dir().File("child.log"));
        std::unique_ptr<Child> tool =
            Start({game}, {"XDG_DATA_HOME=" + c.dataHome, "VARONDA_INSTALL_FOLDER=0"});
        EXPECT_EQ(tool->Wait(20.0), 1);
        const std::string log = ReadAll(folder_->Dir().File("child.log"));
        EXPECT_NE(log.find(c.said), std::string::npos) << log;
        EXPECT_EQ(folder_->Ini(), folder_->IniWritten());
        EXPECT_FALSE(fs::exists(folder_->Dir().File("sysinfo.txt")));
        EXPECT_FALSE(fs::exists(folder_->Dir().File("started")));
        EXPECT_TRUE(fs::is_regular_file(data + "/Varonda"));
    }
}

TEST_F(ProgramTest, TerminationClosesTheDialogCleanly) {
    std::unique_ptr<Child> tool = Start({});
    ASSERT_TRUE(x_.FocusTool());
    kill(tool->Pid(), SIGTERM);
    EXPECT_EQ(tool->Wait(30.0), 255) << ReadAll(folder_->Dir().File("child.log"));
    EXPECT_EQ(folder_->Ini(), folder_->IniWritten());
}

} // namespace
