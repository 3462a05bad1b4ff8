#pragma once
// Runs vardane-cli in-process with captured streams.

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

inline CliResult RunCli(const std::vector<std::string>& argv, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out, err;
    vardane::cli::Io io{in, out, err};
    const int code = vardane::cli::Run(argv, io);
    return {code, out.str(), err.str()};
}

}  // namespace vardane::test
