#pragma once
// Runs vardane-cli in-process with captured streams.

#include <sys/wait.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace vardane::test {

struct CliResult {
    int code;
    std::string out;
    std::string err;
};

// `unread`, when given, receives the options the command line gave that the
// command never read.
inline CliResult RunCli(const std::vector<std::string>& argv, const std::string& input = {},
                        std::vector<std::string>* unread = nullptr) {
    std::istringstream in(input);
    std::ostringstream out, err;
    vardane::cli::Io io{in, out, err};
    const int code = vardane::cli::Run(argv, io, unread);
    return {code, out.str(), err.str()};
}

#ifdef VARDANE_MPIEXEC
// The program's standard output (with its stderr) and exit code, run under
// mpirun with two ranks (allowed as root, and on fewer cores than ranks).
inline CliResult RunMpi(const std::vector<std::string>& args) {
    std::string command =
        "OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1 "
        "OMPI_MCA_rmaps_base_oversubscribe=1 " VARDANE_MPIEXEC " -n 2 " VARDANE_CLI;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " 2>&1";
    CliResult r{0, {}, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return {-1, {}, "popen failed"};
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}
#endif

}  // namespace vardane::test
