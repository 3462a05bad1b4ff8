// vardane-service's command line, run as its users run it: every command
// takes its options, refuses any other by name, and shows them in its help.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>

#include "testutil.h"

namespace vardane::test {
namespace {

struct ToolResult {
    int code = -1;
    std::string out, err;
};

// vardane-service with `args`, `input` on its standard input, run in `dir`.
ToolResult RunService(const std::vector<std::string>& args, const TempDir& dir,
                      const std::string& input = {}) {
    WriteFile(dir.file("stdin"), input);
    std::string command = "cd '" + dir.path() + "' && " VARDANE_SERVICE;
    for (const std::string& a : args) command += " '" + a + "'";
    command += " < stdin 2> stderr";
    ToolResult r;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return r;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
    const int status = pclose(pipe);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = ReadFile(dir.file("stderr"));
    return r;
}

// Each command, a line it accepts and the options and operands it declares.
struct CommandCase {
    std::vector<std::string> words;  // "user", "del"
    std::vector<std::string> line;   // the rest of an accepted line
    int code;                        // what running it gives
    std::vector<std::string> declared;
};

TEST(ServiceOptions, EveryCommandTakesItsOptionsAndRefusesOthersByName) {
    TempDir dir;
    const std::string db = dir.file("service.db");
    // In this order: the account exists before it is listed and deleted. serve
    // is refused for want of a SignKey, after its options were taken.
    const std::vector<CommandCase> commands = {
        {{"user", "add"}, {"alice", "--db", db}, 0, {"NAME", "--db FILE"}},
        {{"user", "list"}, {"--db=" + db}, 0, {"--db FILE"}},
        {{"user", "del"},
         {"alice", "--shares", "keep", "--db", db},
         0,
         {"NAME", "--db FILE", "--shares delete|keep"}},
        {{"share", "list"}, {"--db", db}, 0, {"--db FILE"}},
        {{"share", "del"}, {"7", "--db", db}, 1, {"ID", "--db FILE"}},
        {{"serve"},
         {"--db", db, "--listen", "127.0.0.1:0", "--config", dir.path(), "--ready-file",
          dir.file("ready"), "--allow-plain-http"},
         1,
         {"--db FILE", "--listen ADDR:PORT", "--config DIR", "--ready-file FILE",
          "--allow-plain-http"}},
    };
    const ToolResult top = RunService({"--help"}, dir);
    ASSERT_EQ(top.code, 0) << top.err;
    for (const CommandCase& c : commands) {
        std::vector<std::string> argv = c.words;
        argv.insert(argv.end(), c.line.begin(), c.line.end());
        std::string name;
        for (const auto& w : c.words) name += (name.empty() ? "" : " ") + w;
        SCOPED_TRACE(name);

        const ToolResult accepted = RunService(argv, dir, "a password\n");
        EXPECT_EQ(accepted.code, c.code) << accepted.err;
        if (c.words[0] == "serve") {
            EXPECT_NE(accepted.err.find("SignKey"), std::string::npos) << accepted.err;
        }

        argv.push_back("--no-such-option");
        const ToolResult refused = RunService(argv, dir, "a password\n");
        EXPECT_EQ(refused.code, 2);
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("--no-such-option"), std::string::npos) << refused.err;

        std::vector<std::string> help = c.words;
        help.push_back("--help");
        const ToolResult shown = RunService(help, dir);
        EXPECT_EQ(shown.code, 0);
        EXPECT_EQ(shown.out.rfind("usage: vardane-service " + name + " ", 0), 0u) << shown.out;
        for (const std::string& d : c.declared) {
            EXPECT_NE(shown.out.find("\n  " + d), std::string::npos) << d << "\n" << shown.out;
            // The program's help lists the command with each of them.
            const size_t line = top.out.find("\n  " + name + " ");
            ASSERT_NE(line, std::string::npos) << top.out;
            EXPECT_LT(top.out.find(d, line), top.out.find('\n', line + 1)) << d;
        }
    }

    // Options of other commands, a missing value and a repeated option are
    // refused by name; so is a missing command.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refusals = {
        {{"user", "list", "--db", db, "--shares", "keep"}, "--shares"},
        {{"share", "list", "--db", db, "--listen", "127.0.0.1:1"}, "--listen"},
        {{"user", "add", "bob", "--db"}, "--db"},
        {{"serve", "--db", db, "--db", db, "--listen", "127.0.0.1:0"}, "--db"},
        {{"user", "list"}, "--db"},
        {{"bogus"}, "bogus"},
    };
    for (const auto& [argv, named] : refusals) {
        SCOPED_TRACE(argv[0] + " " + named);
        const ToolResult r = RunService(argv, dir);
        EXPECT_EQ(r.code, 2);
        EXPECT_NE(r.err.find(named), std::string::npos) << r.err;
    }
    // Nothing refused touched the accounts.
    EXPECT_EQ(RunService({"user", "list", "--db", db}, dir).out, "");
}

}  // namespace
}  // namespace vardane::test
