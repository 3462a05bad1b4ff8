// Two programs writing one data folder at once: real vardane-cli processes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "testutil.h"

// Runs two share-import commands against one data folder at the same time and checks that neither
// loses the other's work. Both processes are started before either is waited for, so their reads
// and writes of the same store files can overlap. Once both have exited, the test loads the
// strategy and rule stores from disk in its own process and looks for what each import brought.
extern char** environ;

using namespace vardane;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
std::string Shared(const std::string& name, const std::string& rule) {
    return R"({"Name":")" + name + R"(","Directorys":[{"Idx":1,"Rule":")" + rule +
           R"(","Monery":"m","Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,"RuleData":{"Name":")" +
           rule + R"("},"MoneryData":{"Name":"m"}}]})";
}

// Starts vardane-cli with `args`, its output thrown away.
pid_t StartCli(const std::vector<std::string>& args) {
    std::vector<std::string> all{VARDANE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of `all`, so `all` must be complete before this loop and
    // outlive the spawn.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns an error number rather than setting -1, so `pid` counts only when rc is
    // 0.
    return rc == 0 ? pid : -1;
}

int ExitCode(pid_t pid) {
    int status = 0;
    // A failed start stops here; waitpid(-1) would wait for whichever child ends first.
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
}  // namespace

TEST(TwoWriters, ConcurrentImportsKeepEveryChange) {
    // Each round takes a fresh folder, as the overlap differs from run to run.
    for (int round = 0; round < 8; ++round) {
        TempDir dir;
        WriteFile(dir.file("a.json"), Shared("A", "ra"));
        WriteFile(dir.file("b.json"), Shared("B", "rb"));
        const pid_t a = StartCli({"share-import", "--config", dir.path(), dir.file("a.json")});
        const pid_t b = StartCli({"share-import", "--config", dir.path(), dir.file("b.json")});
        ASSERT_EQ(ExitCode(a), 0);
        ASSERT_EQ(ExitCode(b), 0);

        CStrategyManager strategies(dir.file("strategys.json"));
        CRuleManager rules(dir.file("rules.json"));
        ASSERT_TRUE(strategies.Load());
        ASSERT_TRUE(rules.Load());
        CStrategy s;
        CRule r;
        EXPECT_TRUE(strategies.FindByName("A", s) && strategies.FindByName("B", s))
            << "round " << round;
        EXPECT_TRUE(rules.FindByName("ra", r) && rules.FindByName("rb", r)) << "round " << round;
    }
}
