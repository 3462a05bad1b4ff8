/*
 * Drives the JSON stores for rules, stake tables and strategies, and the share text that carries a
 * strategy together with its rules and stakes. A test makes a Folder with its own temporary
 * directory, fills a store through SetAll, AddOrReplace or a hand-written file, then checks the
 * bytes on disk or what a second manager loads from the same path. The second manager matters
 * because it shares no memory with the first, so it sees what was really saved. The share tests
 * send text from ToShareText, or text written by hand, through ImportShareText and look at all
 * three stores afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/monerymanager.h"
#include "config/rulemanager.h"
#include "config/strategymanager.h"
#include "testutil.h"

using namespace vardane;
using vardane::test::ReadFile;
using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {
// Gives a rule with a single line. The arrays hold ten entries and std::copy does not check the
// room, so a caller must pass ten codes or fewer; slots that are not filled keep the 0 of a fresh
// CRuleDirectory, which prints as nothing.
CRule MakeRule(const std::string& name, std::initializer_list<int> keys,
               std::initializer_list<int> buys) {
    CRule r;
    r.Name = name;
    // Declared without values so that the tail of both arrays is already 0 when the shorter lists
    // are copied in.
    CRuleDirectory line;
    std::copy(keys.begin(), keys.end(), line.eKeys.begin());
    std::copy(buys.begin(), buys.end(), line.eBuys.begin());
    r.Directorys.push_back(line);
    return r;
}

// Gives a stake table with one layer, Idx 1, whose two jumps lead back to layer 1. The stake is
// thus the one number that tells two such tables apart.
CMonery MakeMonery(const std::string& name, uint32_t stake) {
    CMonery m;
    m.Name = name;
    m.Directorys.push_back(CMoneryDirectory{1, stake, 1, 1, 0, 0});
    return m;
}

// The order of the members matters: dir is built first because the three managers take their paths
// from it, and it is destroyed last. No store file exists until a test saves or writes one. What
// is imported through stores() shows up in rules and moneys.
struct Folder {
    TempDir dir;
    CRuleManager rules{dir.file("rules.json")};
    CMoneryManager moneys{dir.file("monerys.json")};
    CStrategyManager strategies{dir.file("strategys.json")};
    RuleStores stores() { return {rules, moneys}; }
};
}  // namespace

TEST(RuleRecords, TextFormsAndCodes) {
    // Keys 1, 1, 2 print as 庄庄闲 and buys 2, 4 as 闲停; the zeros that pad both arrays print as
    // nothing, so an empty line is just the equals sign.
    EXPECT_EQ(MakeRule("r", {1, 1, 2}, {2, 4}).Directorys[0].ToText(), "庄庄闲=闲停");
    EXPECT_EQ(CRuleDirectory().ToText(), "=");
    EXPECT_EQ(TextToCode("闲"), 2);
    // The text must be one whole code, so a doubled character gives 0 and not the code of its
    // first half.
    EXPECT_EQ(TextToCode("闲闲"), 0);
    EXPECT_STREQ(CodeToText(7), "");
    // With true, the last four numbers follow as two pairs, the second of a pair in brackets: 2, 1
    // gives 2(1) and 1, 0 gives 1(0). With false, the text ends after the two jumps.
    CMoneryDirectory line{2, 20, 1, 3, 2, 1, 1, 0};
    EXPECT_EQ(line.ToText(true), "2=20=1=3=2(1)=1(0)");
    EXPECT_EQ(line.ToText(false), "2=20=1=3");
    EXPECT_EQ(CMoneryDirectory().ToText(true), "0=0=0=0=0(0)=0(0)");
}

// Checks the exact layout as well as the content, since users can read and edit these files by
// hand.
TEST(RuleStore, SavesFormattedJsonAndLoadsItBack) {
    Folder f;
    CRule rule = MakeRule("Follow", {1, 1}, {1});
    rule.Notes = "#streak";
    rule.Directorys[0].Pos = 5;  // runtime only
    ASSERT_TRUE(f.rules.SetAll({rule, MakeRule("", {2}, {2})}));
    const std::string text = ReadFile(f.rules.Path());
    EXPECT_EQ(text.find("Pos"), std::string::npos);
    // Records are indented with tabs, and a tab stands between a member's colon and its value.
    EXPECT_NE(text.find("\t\t\"Name\":\t\"Follow\""), std::string::npos) << text;
    // Code arrays stay on one line and are written at their full ten entries, so the two keys
    // given are followed by eight zeros.
    EXPECT_NE(text.find("[1, 1, 0, 0, 0, 0, 0, 0, 0, 0]"), std::string::npos) << text;

    CRuleManager again(f.rules.Path());
    ASSERT_TRUE(again.Load());
    std::vector<CRule> all;
    again.GetAll(all);
    ASSERT_EQ(all.size(), 1u);  // the empty name was dropped
    // Pos is not in the file, so the loaded rule has 0 there; the copy in memory goes back to 0
    // before the two are compared.
    rule.Directorys[0].Pos = 0;
    EXPECT_EQ(all[0], rule);
    // Saving what was just loaded must give the same bytes, or a file would change each time it is
    // opened and saved.
    ASSERT_TRUE(again.Save());
    EXPECT_EQ(ReadFile(f.rules.Path()), text);
}

TEST(RuleStore, NamesIgnoreCaseAndReplaceKeepsOne) {
    Folder f;
    // A hand-written file: mixed-case duplicates, missing members, wrong
    // types, an array longer than ten, padding past 1024 bytes.
    std::string file =
        "[{\"Name\":\"ABC\",\"Directorys\":[{\"eKeys\":[1,2,3,1,2,3,1,2,3,1,2,3],\"eBuys\":\"x\"}]}"
        ","
        "{\"Name\":\"abc\",\"IgnoreHe\":0,\"BackUp\":\"2\"}, {\"Notes\":5}";
    file += std::string(2000, ' ') + "]";
    WriteFile(f.rules.Path(), file);
    ASSERT_TRUE(f.rules.Load());
    // Loading keeps both spellings of the name and the record without a name, unlike SetAll, which
    // drops nameless rules.
    EXPECT_EQ(f.rules.Count(), 3u);

    CRule found;
    ASSERT_TRUE(f.rules.FindByName("abc", found));
    EXPECT_EQ(found.Name, "ABC");  // first in list order
    // The first record has no IgnoreHe, so it takes the default 1. The second has 0, which also
    // shows that the two records were not mixed.
    EXPECT_EQ(found.IgnoreHe, 1);
    ASSERT_EQ(found.Directorys.size(), 1u);
    // The file lists 1, 2, 3 four times. Index 9 is the tenth entry, a 1; the 2 and 3 after it are
    // dropped.
    EXPECT_EQ(found.Directorys[0].eKeys[9], 1);  // cut at ten entries
    // eBuys is a string where an array belongs, so the line is kept with zeros instead of failing
    // the whole load.
    EXPECT_EQ(found.Directorys[0].eBuys[0], 0);
    ASSERT_TRUE(f.rules.FindByName("ABC", found));

    // A failed search must leave the caller's object as it was, so it starts with a name that can
    // be recognised.
    CRule untouched = MakeRule("keep", {}, {});
    EXPECT_FALSE(f.rules.FindByName("nope", untouched));
    EXPECT_EQ(untouched.Name, "keep");

    // Replacing takes out both "ABC" and "abc" and puts the new rule at the end: three records
    // become two, with the nameless one now in front.
    ASSERT_TRUE(f.rules.AddOrReplace(MakeRule("Abc", {3}, {3})));
    std::vector<CRule> all;
    f.rules.GetAll(all);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].Name, "");
    EXPECT_EQ(all[1].Name, "Abc");
}

// A missing file counts as an empty store, not as an error, as on a first start. Saving the empty
// store writes "[]", which loads as empty again.
TEST(Stores, MissingAndEmptyFiles) {
    Folder f;
    EXPECT_TRUE(f.moneys.Load());
    EXPECT_EQ(f.moneys.Count(), 0u);
    ASSERT_TRUE(f.moneys.Save());
    EXPECT_EQ(ReadFile(f.moneys.Path()), "[]");
    ASSERT_TRUE(f.moneys.Load());
    EXPECT_EQ(f.moneys.Count(), 0u);
}

TEST(Stores, DamagedFileIsReportedAndKeptAside) {
    Folder f;
    const std::string broken = "[{\"Name\": \"mine\", ";
    WriteFile(f.strategies.Path(), broken);
    // The text stops in the middle of an object. Load reports it with the file name in the
    // message, so a user knows which of the stores is damaged.
    EXPECT_FALSE(f.strategies.Load());
    EXPECT_NE(f.strategies.LastError().find("strategys.json: not valid JSON"), std::string::npos)
        << f.strategies.LastError();
    EXPECT_EQ(ReadFile(f.strategies.Path()), broken);  // loading never touches it

    CStrategy s;
    s.Name = "new";
    // The first save after a failed load is the dangerous moment, because it would overwrite the
    // user's data. The old bytes must be found under PreservedPath() and the new record under the
    // usual path.
    ASSERT_TRUE(f.strategies.AddOrReplace(s));
    ASSERT_FALSE(f.strategies.PreservedPath().empty());
    EXPECT_EQ(ReadFile(f.strategies.PreservedPath()), broken);
    EXPECT_NE(ReadFile(f.strategies.Path()).find("\"new\""), std::string::npos);

    // Valid JSON of the wrong shape fails too, with a message of its own, so that it can be told
    // from text that does not parse.
    WriteFile(f.rules.Path(), "{\"Name\": \"not an array\"}");
    EXPECT_FALSE(f.rules.Load());
    EXPECT_NE(f.rules.LastError().find("not a JSON array"), std::string::npos);
}

TEST(Stores, SaveReplacesAtomicallyAndKeepsMode) {
    Folder f;
    ASSERT_TRUE(f.moneys.SetAll({MakeMonery("a", 10)}));
    // The mode can be changed now because the first SetAll has created the file. A save that puts
    // a new file in place of the old one would lose 0600 unless it carried the mode over.
    chmod(f.moneys.Path().c_str(), 0600);
    ASSERT_TRUE(f.moneys.SetAll({MakeMonery("", 20)}));  // empty names are kept here
    // The word struct is needed, since stat also names the function called on the next line.
    struct stat st {};
    ASSERT_EQ(stat(f.moneys.Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(vardane::test::CountFiles(f.dir.path(), "monerys.json"), 1);  // no temporary left
    // A fresh manager shows that the second table, with stake 20 and an empty name, reached the
    // disk.
    CMoneryManager again(f.moneys.Path());
    ASSERT_TRUE(again.Load());
    CMonery m;
    ASSERT_TRUE(again.FindByName("", m));
    EXPECT_EQ(m.Directorys[0].Monery, 20u);

    // A folder that cannot be written: the save reports failure.
    CMoneryManager nowhere(f.dir.file("missing/monerys.json"));
    EXPECT_FALSE(nowhere.Save());
    EXPECT_FALSE(nowhere.LastError().empty());
}

// Numbers outside the range of the 32-bit fields are moved to the nearest end instead of wrapping
// round.
TEST(StakeStore, StoresLayerFieldsAndClampsNumbers) {
    Folder f;
    WriteFile(f.moneys.Path(),
              "[{\"Name\":\"m\",\"Layer\":0,\"Directorys\":[{\"Idx\":1,\"Monery\":1e12,"
              "\"SuccessJump\":-4,"
              "\"FaildJump\":1}]}]");
    ASSERT_TRUE(f.moneys.Load());
    CMonery m;
    ASSERT_TRUE(f.moneys.FindByName("M", m));
    // 1e12 is above the largest uint32_t, 4294967295, and becomes that; the -4 below becomes 0.
    EXPECT_EQ(m.Directorys[0].Monery, 4294967295u);
    EXPECT_EQ(m.Directorys[0].SuccessJump, 0u);
    ASSERT_TRUE(f.moneys.Save());
    // The file read had no SuccessNum. Saving writes the member with its default, so older files
    // gain the layer fields.
    EXPECT_NE(ReadFile(f.moneys.Path()).find("\"SuccessNum\":\t0"), std::string::npos);
}

TEST(Strategies, SharedTextEmbedsRulesAndImportsThem) {
    Folder f;
    ASSERT_TRUE(f.rules.SetAll({MakeRule("follow", {1}, {1})}));
    ASSERT_TRUE(f.moneys.SetAll({MakeMonery("flat", 10)}));
    CStrategy s;
    s.Name = "Mine";
    // The rule is named in capitals while the store has "follow", so the search for it has to
    // ignore case.
    s.Directorys.push_back({1, "FOLLOW", "flat", 100, 2, 50, 1});
    // Neither store has "gone"; this step shows what sharing does with a name it can't find.
    s.Directorys.push_back({2, "gone", "gone", 0, 0, 0, 0});
    ASSERT_TRUE(f.strategies.SetAll({s}));
    // The strategy's own file refers to rules by name. RuleData belongs to the share text alone.
    EXPECT_EQ(ReadFile(f.strategies.Path()).find("RuleData"), std::string::npos);

    const std::string shared = s.ToShareText(f.stores());
    EXPECT_NE(shared.find("\"RuleData\""), std::string::npos);
    EXPECT_NE(shared.find("\"Name\":\t\"follow\""), std::string::npos);  // the stored name

    // A second folder with empty stores plays the receiving user, so whatever is found there came
    // from the text.
    Folder other;
    std::string error;
    ASSERT_TRUE(ImportShareText(shared, other.stores(), other.strategies, &error)) << error;
    CStrategy back;
    ASSERT_TRUE(other.strategies.FindByName("mine", back));
    // The step still says "FOLLOW" although the embedded rule is called "follow"; importing does
    // not rewrite the names in the steps.
    EXPECT_EQ(back, s);
    std::vector<CRule> rules;
    other.rules.GetAll(rules);
    // The step for "gone" embedded a default rule with an empty name, and the import stores it,
    // although SetAll would have dropped it.
    ASSERT_EQ(rules.size(), 2u);  // "follow", and the reset rule of the missing one
    EXPECT_EQ(rules[0].Name, "follow");
    EXPECT_EQ(rules[1].Name, "");
    EXPECT_EQ(rules[1].IgnoreHe, 1);
    // The nameless rule was written to the file too and survives a load.
    CRuleManager reloaded(other.rules.Path());
    ASSERT_TRUE(reloaded.Load());
    EXPECT_EQ(reloaded.Count(), 2u);
}

// Rules embedded by many steps are put into the stores together; the stores
// end as one replacement per step, in step order, would leave them: each
// name once (ignoring case), at the end in the order of its last step, with
// that step's content. Written out, the first stored rule of a name is
// embedded, as FindByName finds it.
TEST(Strategies, ImportedRulesEndAsOneReplacementPerStepWouldLeaveThem) {
    Folder f;
    ASSERT_TRUE(f.rules.SetAll({MakeRule("x", {1}, {1}), MakeRule("A", {1}, {1}),
                                MakeRule("y", {1}, {1}), MakeRule("b", {1}, {1})}));
    const struct {
        const char* name;
        int key;
    } steps[] = {{"B", 2}, {"a", 2}, {"C", 2}, {"A", 3}, {"c", 3}};
    std::string text = R"({"Name":"s","Directorys":[)";
    for (const auto& [name, key] : steps) {
        // The text ends in '[' before the first step and in '}' after one, so this puts commas
        // between steps and none in front.
        if (text.back() == '}') text += ",";
        text += R"({"Idx":1,"Rule":"r","Monery":"m","Win":0,"WinJumpIdx":0,"Faild":0,)"
                R"("FaildJumpIdx":0,"RuleData":{"Name":")" +
                std::string(name) + R"(","Directorys":[{"eKeys":[)" + std::to_string(key) +
                R"(],"eBuys":[1]}]},"MoneryData":{"Name":"m"}})";
    }
    text += "]}";
    ASSERT_TRUE(ImportShareText(text, f.stores(), f.strategies));
    std::vector<CRule> rules;
    f.rules.GetAll(rules);
    std::vector<std::pair<std::string, int>> got;
    for (const CRule& r : rules) got.emplace_back(r.Name, r.Directorys.at(0).eKeys[0]);
    // Traced from x, A, y, b: B removes b and gives x, A, y, B; a gives x, y, B, a; C is added; A
    // with key 3 moves to the end as x, y, B, C, A; c with key 3 does the same and leaves x, y, B,
    // A, c.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{
                       {"x", 1}, {"y", 1}, {"B", 2}, {"A", 3}, {"c", 3}}));
    // All five steps carry the table "m", which ends up stored once.
    EXPECT_EQ(f.moneys.Count(), 1u);

    // Two stored rules of one name: the first is the one embedded.
    WriteFile(f.rules.Path(), R"([{"Name":"Ab","Directorys":[{"eKeys":[1],"eBuys":[1]}]},)"
                              R"({"Name":"aB","Directorys":[{"eKeys":[2],"eBuys":[2]}]}])");
    // The file was changed behind the manager's back, so it must be read again before the search
    // can see the two spellings.
    ASSERT_TRUE(f.rules.Reload());
    CStrategy s;
    s.Name = "s";
    s.Directorys.push_back({1, "AB", "m", 0, 0, 0, 0});
    // shared owns the parsed tree and data merely points into it, so shared has to live until the
    // last check.
    CJsonPtr shared = ParseJson(s.ToShareText(f.stores()));
    const cJSON* data = cJSON_GetObjectItem(
        cJSON_GetArrayItem(cJSON_GetObjectItem(shared.get(), "Directorys"), 0), "RuleData");
    EXPECT_EQ(JsonString(data, "Name"), "Ab");
}

TEST(Strategies, PartialStepsAndEmbeddedData) {
    Folder f;
    const char* text = R"({"Name":"s","Directorys":[
        {"Idx":1,"Rule":"r","RuleData":{"Name":"r","Directorys":[]}},
        {"Idx":2,"Rule":"r2","Monery":"m","Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,
         "MoneryData":{"Name":"m"}},
        {"Rule":"x"}, null]})";
    // A step is read member by member and stops at the first one missing. Step 1 has no Monery, so
    // it keeps Rule "r", leaves the rest at defaults and never reaches its RuleData.
    ASSERT_TRUE(ImportShareText(text, f.stores(), f.strategies));
    CStrategy s;
    ASSERT_TRUE(f.strategies.FindByName("s", s));
    // Four array elements give three steps, and the last is all defaults: the name "x" is not kept
    // from an element without Idx.
    ASSERT_EQ(s.Directorys.size(), 3u);
    EXPECT_EQ(s.Directorys[0].Rule, "r");
    EXPECT_EQ(s.Directorys[0].Monery, "");
    EXPECT_EQ(s.Directorys[0].Win, 0u);
    EXPECT_EQ(s.Directorys[2], CStrategyDirectory());
    // Step 1 stopped before its data; step 2 has stake data but no rule data.
    EXPECT_EQ(f.rules.Count(), 0u);
    // Stake data without rule data is not stored either, although step 2 has all its other
    // members.
    EXPECT_EQ(f.moneys.Count(), 0u);
}

TEST(Strategies, PreviewNamesWhatTheImportWouldBringAndChangesNothing) {
    Folder f;
    const char* text = R"({"Name":"s","Directorys":[
        {"Idx":1,"Rule":"r","Monery":"m","Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,
         "RuleData":{"Name":"r"},"MoneryData":{"Name":"m"}},
        {"Idx":2,"Rule":"r","Monery":"m","Win":1,"WinJumpIdx":1,"Faild":1,"FaildJumpIdx":1,
         "RuleData":{"Name":"r"},"MoneryData":{"Name":"m"}},
        {"Idx":3,"Rule":"q","RuleData":{"Name":"q"}}]})";
    SharePreview preview;
    ASSERT_TRUE(PreviewShareText(text, preview));
    EXPECT_EQ(preview.strategy, "s");
    EXPECT_EQ(preview.steps, 3u);
    // Two steps embed "r" and "m", yet each name is listed once, as the import stores it once.
    EXPECT_EQ(preview.rules, std::vector<std::string>{"r"});  // step 3 stops before its data
    EXPECT_EQ(preview.stakes, std::vector<std::string>{"m"});
    // The preview is given no stores, and no file has appeared in the folder. The import below
    // then brings the one rule and one table that were announced.
    EXPECT_EQ(vardane::test::CountFiles(f.dir.path(), ""), 0);
    ASSERT_TRUE(ImportShareText(text, f.stores(), f.strategies));
    EXPECT_EQ(f.rules.Count(), 1u);
    EXPECT_EQ(f.moneys.Count(), 1u);
    std::string error;
    // An array is valid JSON but not a strategy, so it is refused with a message.
    EXPECT_FALSE(PreviewShareText("[]", preview, &error));
    EXPECT_FALSE(error.empty());
}

TEST(Strategies, TextThatDoesNotParseChangesNothing) {
    Folder f;
    // In turn: text cut short, an array in place of an object, a strategy without a name, and
    // empty text.
    for (const char* bad : {"{\"Name\":\"s\",", "[]", "{\"Directorys\":[]}", ""}) {
        // Declared inside the loop so that a message left by one text can't pass for the next
        // one's.
        std::string error;
        EXPECT_FALSE(ImportShareText(bad, f.stores(), f.strategies, &error)) << bad;
        EXPECT_FALSE(error.empty());
    }
    EXPECT_EQ(f.strategies.Count(), 0u);
    // No file at all: a refused import must not even write empty stores.
    EXPECT_EQ(vardane::test::CountFiles(f.dir.path(), ""), 0);
}
