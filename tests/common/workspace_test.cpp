// The workspace hands its message sink to what shows messages: nothing of a
// workspace reaches another's sink or a process-wide one.

#include "workspace/workspace.h"

#include <gtest/gtest.h>

#include "service/servicecommands.h"
#include "testutil.h"

using namespace vardane;
using test::TempDir;

namespace {

WorkspaceOptions Options(const TempDir& dir, MessageRecorder& messages) {
    WorkspaceOptions options(dir.path());
    options.setting = [](const std::string&) { return std::string(); };  // no service settings
    options.cookieFile = dir.file("cookies.txt");
    options.messages = messages.Sink();
    return options;
}

}  // namespace

TEST(Workspace, EngineAndServiceMessagesGoToItsOwnSink) {
    TempDir dirA, dirB;
    MessageRecorder a, b;
    CWorkspace one(Options(dirA, a));
    CWorkspace two(Options(dirB, b));
    ASSERT_TRUE(one.Load(false, nullptr));

    EngineSettings settings;
    settings.StrategyName = "nope";
    EXPECT_FALSE(one.ReplayEngine().SelectStrategy(settings));
    EXPECT_EQ(a.texts(), std::vector<std::string>{"策略(nope)配置出错"});

    // A request the settings cannot send says why through the same sink.
    ASSERT_TRUE(one.Commands().Start());
    a.clear();
    EXPECT_FALSE(Send(one.Commands(), TableInfoRequest{"wm991", {}, {}}));
    ASSERT_EQ(a.texts().size(), 1u);
    EXPECT_NE(a.texts()[0].find("ServiceUrl"), std::string::npos);
    EXPECT_EQ(a.entries()[0].caption, "Vardane");

    EXPECT_TRUE(b.entries().empty());
}

// The rule book is the stores' records as they stand: the same book while
// nothing changes, a new one after an edit; a book taken before the edit
// keeps what it had.
TEST(Workspace, RuleBookFollowsTheStores) {
    TempDir dir;
    MessageRecorder messages;
    CWorkspace ws(Options(dir, messages));
    ASSERT_TRUE(ws.Load(false, nullptr));
    const RuleBookPtr before = ws.RuleBook();
    EXPECT_EQ(ws.RuleBook(), before);

    CStrategy strategy;
    strategy.Name = "S";
    ASSERT_TRUE(ws.Strategies().AddOrReplace(strategy));
    const RuleBookPtr after = ws.RuleBook();
    ASSERT_NE(after, before);
    EXPECT_NE(after->FindStrategy("s"), nullptr);
    EXPECT_EQ(before->FindStrategy("S"), nullptr);
    EXPECT_EQ(ws.RuleBook(), after);
}
