#pragma once
// A private X server for tests and benchmarks: Xvfb on a display number it
// picks itself (-displayfd), so parallel runs never collide. Stopped (SIGTERM,
// then waited for) when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace vardane::test {

class XvfbServer {
public:
    explicit XvfbServer(int width = 1024, int height = 768, int depth = 24) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) {
            error = "pipe failed";
            return;
        }
        const std::string screen =
            std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
        m_pid = fork();
        if (m_pid == 0) {
            // Only the write end crosses exec; the server writes its number there.
            fcntl(fds[1], F_SETFD, 0);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "/usr/bin/Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            close(fds[0]);
            error = "fork failed";
            return;
        }
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        // The server answers once it accepts connections; 30 s covers a busy machine.
        while (poll(&p, 1, 30000) == 1) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) {
            error = "Xvfb did not start (is it installed? scripts/install-deps)";
            Stop();
            return;
        }
        display = ":" + number;
    }
    ~XvfbServer() { Stop(); }
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    bool ok() const { return !display.empty(); }

    std::string display;  // ":N" once running
    std::string error;

private:
    void Stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
};

}  // namespace vardane::test
