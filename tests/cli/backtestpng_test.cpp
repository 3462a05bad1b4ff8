// vardane-cli backtest --png: the chart image from the painter the application draws with.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <sstream>

#include "cli.h"
#include "testutil.h"

using vardane::test::TempDir;
using vardane::test::WriteFile;

namespace {

struct BacktestPng : ::testing::Test {
    TempDir dir;
    void SetUp() override {
        // One 庄 buys one 闲 at a flat stake of 10. The road has 25 hands, so the total cannot reach
        // the strategy's limits of 1000 and the replay stays on its single line.
        WriteFile(dir.file("rules.json"), R"([{"Name":"r","Notes":"","BackUp":0,"IgnoreHe":0,
            "Directorys":[{"eKeys":[1,0,0,0,0,0,0,0,0,0],"eBuys":[2,0,0,0,0,0,0,0,0,0]}]}])");
        WriteFile(dir.file("monerys.json"), R"([{"Name":"m","Notes":"","Layer":0,"Directorys":[
            {"Idx":1,"Monery":10,"SuccessJump":1,"FaildJump":1,"SuccessNum":0,"FaildNum":0}]}])");
        WriteFile(dir.file("strategys.json"), R"([{"Name":"S","Directorys":[{"Idx":1,"Rule":"r",
            "Monery":"m","Win":1000,"WinJumpIdx":1,"Faild":1000,"FaildJumpIdx":1}]}])");
    }
    // Runs the command in-process on string streams. Standard output is dropped and standard error
    // is handed back only on request.
    int Run(std::vector<std::string> extra, std::string* err = nullptr) {
        std::vector<std::string> argv = {"backtest",
                                         "--config",
                                         dir.path(),
                                         "--strategy",
                                         "S",
                                         "--road",
                                         "庄闲庄庄闲闲庄闲庄庄庄闲闲和庄闲庄庄闲庄闲闲庄庄闲"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::istringstream in;
        std::ostringstream out, e;
        vardane::cli::Io io{in, out, e};
        const int code = vardane::cli::Run(argv, io);
        if (err) *err = e.str();
        return code;
    }
};

TEST_F(BacktestPng, WritesTheChartAtTheRequestedSize) {
    const std::string file = dir.file("chart.png");
    std::string err;
    ASSERT_EQ(Run({"--png", file, "--size", "800x500"}, &err), 0) << err;
    QImage image(QString::fromStdString(file));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(800, 500));
    EXPECT_EQ(image.pixelColor(400, 2), QColor(153, 0, 0));  // outer frame
    EXPECT_EQ(image.pixelColor(400, 20), QColor(Qt::black));
    // The value labels are drawn, so the replay reached the image: red above the centre.
    bool red = false;
    // One matching pixel is enough, since the shape of the digits depends on the font. The label
    // red (240, 0, 0) differs from the frame's (153, 0, 0), so the frame cannot satisfy this
    // check.
    for (int y = 27; y < 45; ++y)
        for (int x = 4; x < 52; ++x) red = red || image.pixelColor(x, y) == QColor(240, 0, 0);
    EXPECT_TRUE(red);
}

TEST_F(BacktestPng, DefaultSizeAndBadSizes) {
    const std::string file = dir.file("chart.png");
    ASSERT_EQ(Run({"--png", file}), 0);
    EXPECT_EQ(QImage(QString::fromStdString(file)).size(), QSize(1200, 700));
    // Refused as wrong usage: a size that is too small, one without a height, and --size without
    // --png.
    EXPECT_EQ(Run({"--png", file, "--size", "80x50"}), 2);
    EXPECT_EQ(Run({"--png", file, "--size", "800"}), 2);
    EXPECT_EQ(Run({"--size", "800x600"}), 2);
    std::string err;
    // The arguments are valid but the folder does not exist, so the failure is code 1 and not the
    // 2 of wrong usage.
    EXPECT_EQ(Run({"--png", dir.file("missing/folder/chart.png")}, &err), 1);
    EXPECT_NE(err.find("cannot write the chart"), std::string::npos);
}

}  // namespace
