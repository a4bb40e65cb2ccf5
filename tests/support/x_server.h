#pragma once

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
        // Xvfb writes its display number on the descriptor once it listens.
        char number[16] = {};
        const ssize_t got = pid_ > 0 ? read(fds[0], number, sizeof number - 1) : 0;
        close(fds[0]);
        if (got > 0) {
            display_ = ":" + std::string(number, number + std::strcspn(number, "\n"));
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
