// vardane-table: a practice table for live mode. It deals real shoes on a
// timer in a window that live mode can find, read and click, and records
// every click it gets and every coup it settles.

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <memory>
#include <random>

#include "tablelayout.h"
#include "tablewindow.h"
#include "util/version.h"

using namespace vardane;
using namespace vardane::table;

namespace {

// Live mode looks for game windows of this class; X11 takes the class part of
// WM_CLASS from the application name.
constexpr char kWindowClass[] = "NativeWindowClass";

struct RecordFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

int Fail(const QString& text) {
    std::fprintf(stderr, "vardane-table: %s\n", qUtf8Printable(text));
    return 2;
}

bool ParseChips(const QString& text, std::array<int, kChips>& chips) {
    const QStringList parts = text.split(',');
    if (parts.size() != kChips) return false;
    for (int i = 0; i < kChips; ++i) {
        bool ok = false;
        chips[i] = parts[i].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    return true;
}

QStringList Arguments(int argc, char* argv[]) {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
}

// Seconds as a number of milliseconds; -1 when not a number.
int64_t Milliseconds(const QString& text) {
    bool ok = false;
    const double seconds = text.toDouble(&ok);
    if (!ok || !(seconds >= 0) || seconds > 1e7) return -1;
    return int64_t(seconds * 1000 + 0.5);
}

}  // namespace

int main(int argc, char* argv[]) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "A practice table for live mode: deals real shoes on a timer, takes bets by clicks, "
        "records every click and settles every coup.");
    parser.addHelpOption();
    const QCommandLineOption versionOption("version", "Print the version and exit.");
    parser.addOption(versionOption);
    const QCommandLineOption seedOption("seed", "Seed of the shoes (default: a random one).", "S");
    const QCommandLineOption betOption("bet-seconds", "Length of the betting period (default 8).",
                                       "SECONDS", "8");
    const QCommandLineOption coupOption(
        "coup-seconds", "Dealing and showing the result, half each (default 6).", "SECONDS", "6");
    const QCommandLineOption chipsOption("chips",
                                         "The five chip values (default 10,50,100,500,1000).",
                                         "A,B,C,D,E", "10,50,100,500,1000");
    const QCommandLineOption balanceOption("balance", "Starting balance (default 100000).",
                                           "AMOUNT", "100000");
    const QCommandLineOption commissionOption("no-commission",
                                              "A won banker bet pays 1:1 instead of 0.95.");
    const QCommandLineOption decksOption("decks", "Decks in a shoe, 1 to 8 (default 8).", "N", "8");
    const QCommandLineOption recordOption(
        "record", "Append every click and settlement to FILE, one JSON object a line.", "FILE");
    const QCommandLineOption pointsOption("write-points",
                                          "Write the table's point file to FILE and exit.", "FILE");
    parser.addOptions({seedOption, betOption, coupOption, chipsOption, balanceOption,
                       commissionOption, decksOption, recordOption, pointsOption});

    // The help and the point file need no display. A first reading may fail
    // on the display's own options (-platform ...), which QApplication takes
    // out of argv; the second reading is the one that counts.
    if (parser.parse(Arguments(argc, argv))) {
        if (parser.isSet("help")) {
            std::fputs(
                qUtf8Printable(parser.helpText().replace("<executable_name>", "vardane-table")),
                stdout);
            return 0;
        }
        if (parser.isSet(versionOption)) {
            std::printf("%s\n", vardane::VersionText("vardane-table").c_str());
            return 0;
        }
        if (parser.isSet(pointsOption)) {
            CMsgData points = MakePracticePoints();
            if (!points.ArchiveFile(parser.value(pointsOption).toStdString(), true))
                return Fail(QString::fromStdString(points.LastError()));
            return 0;
        }
    }

    // The point file is in device pixels: one window pixel must be one screen pixel.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication::setApplicationName(kWindowClass);
    QApplication app(argc, argv);
    if (!parser.parse(Arguments(argc, argv))) return Fail(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return Fail("unexpected argument " + parser.positionalArguments().first());

    TableOptions options;
    if (parser.isSet(seedOption)) {
        bool ok = false;
        options.Seed = parser.value(seedOption).toULongLong(&ok);
        if (!ok) return Fail("--seed takes a whole number");
    } else {
        options.Seed = std::random_device{}() % 1'000'000;
    }
    options.BetMs = Milliseconds(parser.value(betOption));
    options.CoupMs = Milliseconds(parser.value(coupOption));
    if (!ParseChips(parser.value(chipsOption), options.Chips))
        return Fail("--chips takes five whole numbers separated by commas");
    bool ok = false;
    options.Balance = parser.value(balanceOption).toLongLong(&ok);
    if (!ok) return Fail("--balance takes a whole number");
    options.BankerCommission = !parser.isSet(commissionOption);
    options.Shoe.Decks = parser.value(decksOption).toInt(&ok);
    if (!ok) return Fail("--decks takes a whole number");
    if (const std::string why = CheckTableOptions(options); !why.empty())
        return Fail(QString::fromStdString(why));

    std::unique_ptr<std::FILE, RecordFileCloser> record;
    if (parser.isSet(recordOption)) {
        const QByteArray path = parser.value(recordOption).toLocal8Bit();
        record.reset(std::fopen(path.constData(), "a"));
        if (!record) return Fail("cannot open the record file " + parser.value(recordOption));
    }
    auto sink = [file = record.get()](const std::string& line) {
        if (file == nullptr) return;
        std::fputs(line.c_str(), file);
        std::fputc('\n', file);
        std::fflush(file);  // others read it while the table runs
    };

    CTableWindow window(options, sink);
    window.show();
    window.StartClock();
    return app.exec();
}
