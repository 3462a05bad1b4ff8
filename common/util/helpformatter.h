#pragma once
// Help texts laid out from a program's option declarations (CLI11), so that
// what --help shows is always what the parser takes:
//
//   usage: vardane-cli list [--config DIR] KIND
//
//   print the names of the strategies, road rules or stake rules, one a line
//
//   Arguments:
//     KIND        strategies, rules or stakes
//   Options:
//     ...
//
// A program's own help lists every command with its synopsis and summary;
// its --help-all adds each command's options and operands (for the manual).

#include <CLI/CLI.hpp>
#include <string>

namespace vardane {

class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter();

    std::string make_help(const CLI::App* app, std::string name,
                          CLI::AppFormatMode mode) const override;
    std::string make_usage(const CLI::App* app, std::string name) const override;
    std::string make_subcommand(const CLI::App* sub) const override;
    // A command in `--help-all`: its synopsis, summary, options and operands.
    std::string make_expanded(const CLI::App* sub) const override;

    // "[--config DIR] --strategy NAME [--vary SPEC]... FILE" from the options
    // and operands `command` declares (--help aside).
    static std::string Synopsis(const CLI::App& command);
};

// What a failed parse of `app` says. Arguments the command does not take are
// named, in the order given, even when something else went wrong too (a
// missing option is checked before they are).
std::string ParseErrorText(CLI::App& app, const CLI::ParseError& error);

}  // namespace vardane
