// The rule and stake text forms: what the editor pages show is what they parse
// back, and a refused text leaves the record as it was.

#include "config/ruletext.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>


using namespace vardane;

// Checks the conversion of rule and stake text into records and back, and the scan that reports
// stake fields holding no number. Good text is parsed, sampled field by field and written out
// again, and must come back byte for byte. Bad text must be refused with a fixed message, a line
// number and an unchanged Notes field. The refusals and the scan run from tables of cases, and the
// tests share no state.
TEST(RuleText, RoundTripsNotesAndLines) {
    const std::string rule = "#follow the dragon\r\n庄庄=庄\r\n闲和=停闲";
    CRule parsed;
    std::string error;
    ASSERT_TRUE(ParseRuleText(rule, parsed, error));
    // The # line goes to Notes and is not counted as a rule, so Directorys[1] holds the third line
    // of the text, 闲和=停闲.
    ASSERT_EQ(parsed.Directorys.size(), 2u);
    EXPECT_EQ(parsed.Notes, "#follow the dragon");
    EXPECT_EQ(parsed.Directorys[1].eKeys[1], Tie);
    EXPECT_EQ(parsed.Directorys[1].eBuys[0], Pause);
    EXPECT_EQ(RuleToText(parsed), rule);

    // With the layer flag true a line has six fields. The sixth field of the first line, 4, ends
    // up in FaildNum, and the flag itself shows as Layer 1.
    const std::string layered = "1=10=2=1=3=4\r\n2=20=1=2=0=0";
    CMonery stake;
    ASSERT_TRUE(ParseMoneryText(layered, true, stake, error));
    EXPECT_EQ(stake.Layer, 1);
    EXPECT_EQ(stake.Directorys[0].FaildNum, 4u);
    EXPECT_EQ(MoneryToText(stake), layered);
}

// The message is the one the pages show; the line is the one an editor
// points at (note lines counted).
TEST(RuleText, RefusedTextLeavesTheRecordAndSaysWhyAndWhere) {
    const char* const kConfig = "配置出错，请核对";
    const char* const kJump = "流水的ID找不到（正确格式如:1=10=1=1),请近回程序再保存";
    struct Case {
        const char* name;
        const char* text;
        bool stake;
        bool layer;
        const char* message;
        int line;
    };
    for (const Case& c : {
             Case{"no equals sign", "庄庄庄", false, false, kConfig, 1},
             Case{"foreign character after a note", "#n\r\n庄=闲\r\n庄x=庄", false, false,
                  kConfig, 3},
             Case{"side over ten results", "庄庄庄庄庄庄庄庄庄庄庄=闲", false, false, kConfig, 1},
             Case{"empty text", "", false, false, kConfig, 1},
             Case{"text ending with a line break", "庄=闲\r\n", false, false, kConfig, 2},
             Case{"stake field count", "1=10=1=1\r\n1=10=1", true, false,
                  "公式的格式不正确（正确格式如:1=10=1=1),请近回程序再保存", 2},
             Case{"layered field count", "#n\r\n1=10=1=1", true, true,
                  "你开启了分层注码功能，但是公式的格式不正确（正确格式如:1=10=1=1=10=10),"
                  "请近回程序再保存",
                  2},
             Case{"jump to a missing Idx", "1=10=1=9", true, false, kJump, 1},
             Case{"the first line with a missing jump", "#n\r\n1=10=1=2\r\n2=20=3=1\r\n3=5=1=7",
                  true, false, kJump, 4},
         }) {
        SCOPED_TRACE(c.name);
        std::string error;
        // Lines count from one, so a parser that refuses without setting the line leaves 0 and
        // fails the case.
        int line = 0;
        CRule rule;
        // A marker value: a parser that clears or part fills the record before refusing would
        // overwrite it.
        rule.Notes = "kept";
        CMonery stake;
        stake.Notes = "kept";
        const bool ok = c.stake ? ParseMoneryText(c.text, c.layer, stake, error, &line)
                                : ParseRuleText(c.text, rule, error, &line);
        EXPECT_FALSE(ok);
        EXPECT_EQ(rule.Notes, "kept");
        EXPECT_EQ(stake.Notes, "kept");
        EXPECT_EQ(error, c.message);
        EXPECT_EQ(line, c.line);
    }
}

TEST(RuleText, StakeFieldsThatAreNotNumbersAreNamedByLineAndField) {
    struct Case {
        const char* name;
        const char* text;
        bool layer;
        std::vector<std::tuple<int, int, std::string, std::string>>
            found;  // line, field, name, text
    };
    // Findings are compared in order, so 1=10=1==5= must give field 4 before field 6. A blank
    // counts as not a number, and the reported text keeps it. In 1=2+10+1+1 the plus signs already
    // make four pieces, so the first stays whole as 1=2.
    for (const Case& c : {
             Case{"all numbers", "#n\r\n1=10=2=1\r\n2=20=1=1", false, {}},
             Case{"letter in the amount", "#n\r\n1=1O=1=1", false, {{2, 2, "金额", "1O"}}},
             Case{"blank before a jump", "1=10= 1=1", false, {{1, 3, "赢跳到序号", " 1"}}},
             Case{"empty loss jump and layer count",
                  "1=10=1==5=",
                  true,
                  {{1, 4, "输跳到序号", ""}, {1, 6, "分层输次数", ""}}},
             Case{"pieces before the last plus keep their equals",
                  "1=2+10+1+1",
                  false,
                  {{1, 1, "序号", "1=2"}}},
             Case{"a line with the wrong count is the parser's to refuse", "1=x=1", false, {}},
         }) {
        SCOPED_TRACE(c.name);
        std::vector<std::tuple<int, int, std::string, std::string>> got;
        for (const StakeFieldAsZero& f : StakeFieldsTakenAsZero(c.text, c.layer))
            got.emplace_back(f.line, f.field, f.name, f.text);
        EXPECT_EQ(got, c.found);
    }
}
