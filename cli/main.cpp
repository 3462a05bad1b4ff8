/*
 * Passes the standard streams and arguments to Run, returning its exit code.
 */
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    vardane::cli::Io io{std::cin, std::cout, std::cerr};
    return vardane::cli::Run(std::vector<std::string>(argv + 1, argv + argc), io);
}
