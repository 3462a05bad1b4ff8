#pragma once
// vardane-cli: every core capability from a shell. Commands run in-process
// against the given streams so tests can drive them directly.

#include <charconv>
#include <cstdint>
#include <iosfwd>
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

// Options of one command: "--name VALUE", "--name=VALUE" and flags.
class Args {
public:
    explicit Args(std::vector<std::string> args) : m_args(std::move(args)) {}

    std::optional<std::string> Take(const std::string& name);
    bool TakeFlag(const std::string& name);
    // What is left must be positionals; an unknown "--option" is an error.
    bool Rest(std::vector<std::string>& positionals);
    // Rest() for commands that take no positional argument.
    bool NoMore();
    const std::string& error() const { return m_error; }

private:
    std::vector<std::string> m_args;
    std::string m_error;
};

struct Command {
    const char* name;
    const char* usage;    // one line: "normalize [--config DIR]"
    const char* summary;  // what it does
    int (*run)(Args& args, Io& io);
};

const std::vector<Command>& Commands();

// Entry point: argv without the program name.
int Run(const std::vector<std::string>& argv, Io& io);

// Handles --help (prints the usage, returns kOk) and --config DIR (returns the
// data folder, or the default one). Returns nullopt when the caller should
// return `exitCode` at once.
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
