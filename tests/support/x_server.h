#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

// An X server of the test's own (Xvfb on the first free display), ended with the test, or earlier by Kill.
class XServer {
public:
    XServer() {
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24",
                  "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number on the descriptor once it listens, and the line's end in a write of
        // its own: the pipe stays open until that has come too, as a server whose second write fails on a
        // closed pipe ends at once.
        std::string line;
        char piece[16];
        ssize_t got = 0;
        while (pid_ > 0 && line.find('\n') == std::string::npos &&
               ((got = read(fds[0], piece, sizeof piece)) > 0 || (got < 0 && errno == EINTR))) {
            line.append(piece, static_cast<size_t>(std::max<ssize_t>(got, 0)));
        }
        close(fds[0]);
        if (line.find('\n') != std::string::npos) {
            display_ = ":" + line.substr(0, line.find('\n'));
        }
    }
    ~XServer() { Kill(SIGTERM); }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& Display() const { return display_; }
    // The server's process, for a child of the test that ends the server itself; -1 when none started.
    pid_t Pid() const { return pid_; }
    // Ends the server (SIGKILL: as a crash, without a word to its clients) and waits for it.
    void Kill(int signal = SIGKILL) {
        if (pid_ > 0) {
            kill(pid_, signal);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    std::string display_;
};
