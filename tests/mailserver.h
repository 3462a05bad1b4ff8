#pragma once
// A real SMTP server on 127.0.0.1 for the mail tests: tests/fixtures/smtpserver.py
// run with the system's python3 (which has aiosmtpd). It accepts AUTH LOGIN
// with the given login and password and stores every delivered message in
// its folder. Killed when the object goes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vardane::test {

class LocalSmtpServer {
public:
    // mode: "plain", "starttls" or "tls". The TLS modes write the server's
    // self-signed certificate to CaFile().
    LocalSmtpServer(const std::string& folder, const std::string& mode, const std::string& login,
                    const std::string& password)
        : m_folder(folder) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            // Its log goes beside the messages, to read when a test fails.
            const int log =
                open((folder + "server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) dup2(log, STDERR_FILENO);
            const std::string script = std::string(VARDANE_FIXTURES) + "/smtpserver.py";
            // The system's Python, whatever the caller's shell has activated: the full path
            // as argv[0] (a bare name makes Python look its prefix up on PATH and load another
            // installation's library), isolated mode, and no PYTHON* variables at all.
            std::vector<char*> env;
            for (char** e = environ; *e; ++e)
                if (std::strncmp(*e, "PYTHON", 6) != 0) env.push_back(*e);
            env.push_back(nullptr);
            const char* python = "/usr/bin/python3";
            const char* argv[] = {python,           "-I",          "-W",
                                  "ignore",         script.c_str(), "--dir",
                                  folder.c_str(),   "--mode",       mode.c_str(),
                                  "--login",        login.c_str(),  "--password",
                                  password.c_str(), nullptr};
            execve(python, const_cast<char* const*>(argv), env.data());
            dprintf(STDERR_FILENO, "cannot run %s: %s\n", python, std::strerror(errno));
            _exit(127);
        }
        close(out[1]);
        // "PORT n" once it listens; give it 20 s (the certificate takes a moment).
        std::string line;
        pollfd p{out[0], POLLIN, 0};
        char c;
        while (poll(&p, 1, 20000) > 0 && read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        if (line.rfind("PORT ", 0) == 0) m_port = static_cast<uint16_t>(std::stoi(line.substr(5)));
    }
    ~LocalSmtpServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    LocalSmtpServer(const LocalSmtpServer&) = delete;
    LocalSmtpServer& operator=(const LocalSmtpServer&) = delete;

    // 0 when the server did not start; Error() then says why (the server's own stderr).
    uint16_t Port() const { return m_port; }
    std::string Error() const {
        if (m_port != 0) return {};
        std::ifstream in(m_folder + "server.log", std::ios::binary);
        std::ostringstream s;
        s << "the SMTP test server did not start";
        if (in) s << "; its stderr:\n" << in.rdbuf();
        return s.str();
    }
    std::string CaFile() const { return m_folder + "cert.pem"; }

    // The n-th delivered message (from 1), waiting up to 10 s for it; empty
    // when it did not come.
    std::string Message(int n) const {
        return WaitForFile("message-" + std::to_string(n) + ".eml");
    }
    // Its envelope: "from ADDRESS" and one "to ADDRESS" line per recipient.
    std::string Envelope(int n) const {
        return WaitForFile("envelope-" + std::to_string(n) + ".txt");
    }

private:
    std::string WaitForFile(const std::string& name) const {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(m_folder + name, std::ios::binary);
            if (in) {
                std::ostringstream s;
                s << in.rdbuf();
                return s.str();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    std::string m_folder;
    pid_t m_pid = -1;
    uint16_t m_port = 0;
};

}  // namespace vardane::test
