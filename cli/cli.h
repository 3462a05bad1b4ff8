#pragma once
// vardane-cli: every core capability from a shell. Commands run in-process
// against the given streams so tests can drive them directly.

#include <charconv>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/fileutil.h"
#include "workspace/workspace.h"

namespace vardane::cli {

struct Io {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// Exit codes shared by every command.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// One option or operand a command declares. An option's name starts with
// "--"; a flag has no value name. An operand ("KIND", "FILE") is named
// without dashes and has no value name.
struct OptionSpec {
    std::string name;
    std::string value;  // "NAME", "DIR"; empty for a flag or an operand
    std::string help;
    bool required = false;
    bool repeated = false;  // an option given more than once; any number of operands
};

// What the command line gave one command, parsed against its declarations:
// each option's values in the order given, each flag once per occurrence,
// and the operands. Reading an option the command did not declare is a
// programming error (std::logic_error).
class Args {
public:
    Args() = default;
    Args(std::map<std::string, std::deque<std::string>> options, std::vector<std::string> operands)
        : m_options(std::move(options)), m_operands(std::move(operands)) {}

    // The next value of option `name`, in the order given.
    std::optional<std::string> Take(const std::string& name);
    bool TakeFlag(const std::string& name);
    // The operands.
    bool Rest(std::vector<std::string>& positionals);
    // Rest() for commands that take no operand.
    bool NoMore();
    const std::string& error() const { return m_error; }

    bool Declares(const std::string& name) const { return m_options.count(name) != 0; }
    // Options given on the command line that the command never read.
    std::vector<std::string> Unread() const;

private:
    std::map<std::string, std::deque<std::string>> m_options;
    std::vector<std::string> m_operands;
    std::string m_error;
};

struct Command {
    const char* name;
    const char* summary;  // what it does
    std::vector<OptionSpec> options;
    int (*run)(Args& args, Io& io);
};

const std::vector<Command>& Commands();

// Entry point: argv without the program name. `unread`, when given, receives
// the options the command line gave that the command never read.
int Run(const std::vector<std::string>& argv, Io& io, std::vector<std::string>* unread = nullptr);

// vardane-cli's whole help, as `vardane-cli --help` prints it.
std::string HelpText();

// "vardane-cli COMMAND SYNOPSIS" of one command, from its declarations.
std::string UsageLine(const Command& command);

// Handles --config DIR for the commands that declare it: returns the data
// folder, or the default one. Returns nullopt when the caller should return
// `exitCode` at once.
std::optional<std::string> CommonOptions(const Command& command, Args& args, Io& io, int& exitCode);

// The workspace a command builds over the data folder `dir`: the folder's
// settings, and a table list that does not follow a table by itself (the
// command line names the table). Messages for the user go to `messages`
// (default: stderr).
WorkspaceOptions CommandWorkspace(const std::string& dir, MessageSink messages = {});

// Loads the workspace's rule stores (and Tests.dat when `withTests`); prints
// each failure to io.err. True when all loaded.
bool LoadStores(CWorkspace& workspace, Io& io, bool withTests = false);
// True (after naming them on stderr) when importing `text` would replace
// records of the same name with other content.
bool RefuseReplacing(const std::string& text, CWorkspace& workspace, Io& io);

// For a command that loads, changes and saves: takes the data folder's lock
// into `lock`, held until `lock` dies, so that another writer cannot slip in
// between the load and the save. Prints why it could not.
bool LockDataFolder(const std::string& dir, std::optional<DataFolderLock>& lock, Io& io);

// A number written in decimal digits only (no sign, no blanks) that fits `T`.
template <typename T>
bool ParseUnsigned(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    T v{};
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end) return false;
    out = v;
    return true;
}

// Prints "vardane-cli: <usage error>" and the command's usage; returns kUsage.
int UsageError(const Command& command, const std::string& what, Io& io);

// A road text: given on the command line, or a file's bytes mapped read-only
// (a road of 100 M results is not copied into memory of its own; a pipe or
// other file that cannot be mapped is read).
class RoadText {
public:
    RoadText() = default;
    RoadText(const RoadText&) = delete;
    RoadText& operator=(const RoadText&) = delete;
    ~RoadText();
    std::string_view view() const { return m_map ? std::string_view(m_map, m_size) : m_text; }

private:
    friend bool ReadRoad(const std::optional<std::string>&, const std::optional<std::string>&,
                         RoadText&, Io&);
    std::string m_text;
    const char* m_map = nullptr;
    size_t m_size = 0;
};

// The road given by "--road TEXT" or, when that is absent, the file of
// "--road-file FILE". False when the file cannot be read (said on io.err).
bool ReadRoad(const std::optional<std::string>& text, const std::optional<std::string>& file,
              RoadText& road, Io& io);

// The command table entry of `name` (for the commands' own use).
const Command& CommandNamed(const std::string& name);

}  // namespace vardane::cli
