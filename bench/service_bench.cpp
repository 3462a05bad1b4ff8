// The service client's cost while it waits: an idle manager (nothing queued)
// and one with a transfer in flight to a loopback peer that never answers.
// Read the CPU column against the real time: the process should sleep.
//
//   build-release/bench/service_bench

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "config/strategymanager.h"
#include "service/httpcmdmanager.h"
#include "service/polleventloop.h"
#include "service/servicecommands.h"
#include "service/servicedatacache.h"

using namespace vardane;

namespace {

// A manager on its own poll loop, with a throw-away cookie file.
struct Client {
    CServiceDataCache cache;
    CStrategyManager strategies{""};
    CPollEventLoop loop;
    std::unique_ptr<CHttpCMDManager> manager;
    std::string folder;

    Client() {
        char pattern[] = "/tmp/vardane-bench-XXXXXX";
        folder = mkdtemp(pattern) ? pattern : "/tmp";
        ServiceEnvironment env;
        env.setting = [](const std::string&) { return std::string(); };
        env.cookieFile = folder + "/cookies.txt";
        env.cache = &cache;
        env.strategies = &strategies;
        manager = std::make_unique<CHttpCMDManager>(env);
        loop.Attach(*manager);
        if (!manager->Start()) std::abort();
    }
    ~Client() {
        manager.reset();
        unlink((folder + "/cookies.txt").c_str());
        rmdir(folder.c_str());
    }
};

// A loopback listener that accepts nothing: connections complete in the
// kernel's queue and the request is never answered.
struct SilentPeer {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
    SilentPeer() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0)
            std::abort();
        port = ntohs(a.sin_port);
    }
    ~SilentPeer() { close(fd); }
};

// After one finished transfer (a refused connection), nothing is queued:
// no socket is watched and no timer armed, so each second is one sleep.
void BM_IdleManagerSecond(benchmark::State& state) {
    Client c;
    Send(*c.manager, RoadRequest{{1, "http://127.0.0.1:1/", "s"}, {}});
    c.loop.RunUntilIdle(5000);
    for (auto _ : state) c.loop.RunOnce(1000);
    state.counters["watched_sockets"] = double(c.loop.WatchedCount());
    state.counters["timer_armed"] = c.loop.TimerArmed() ? 1 : 0;
}
BENCHMARK(BM_IdleManagerSecond)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// One second of a transfer waiting for its reply (the low-speed rule ends it
// after 5 s, so each run sends a fresh one).
void BM_WaitingTransferSecond(benchmark::State& state) {
    SilentPeer peer;
    Client c;
    const std::string url = "http://127.0.0.1:" + std::to_string(peer.port) + "/road";
    int wakeups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Send(*c.manager, RoadRequest{{1, url, "s"}, {}});
        c.loop.RunOnce(0);  // connect and send
        state.ResumeTiming();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            c.loop.RunOnce(int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   end - std::chrono::steady_clock::now())
                                   .count()) +
                           1);
            ++wakeups;
        }
        state.PauseTiming();
        c.manager->Stop();  // drop the waiting transfer
        if (!c.manager->Start()) std::abort();
        state.ResumeTiming();
    }
    state.counters["wakeups_per_s"] =
        benchmark::Counter(double(wakeups) / double(state.iterations()));
}
BENCHMARK(BM_WaitingTransferSecond)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);

// Building one signed request: parameters, percent-encoding, MD5, options.
void BM_BuildSignedRequest(benchmark::State& state) {
    Client c;
    ServiceEnvironment env;
    env.setting = [](const std::string& key) {
        return key == "ServiceUrl" ? std::string("http://127.0.0.1:1") : std::string(32, 'k');
    };
    env.cookieFile = c.folder + "/cookies.txt";
    CHttpCMDManager manager(env);
    const tagShare_Param share{42, "session-key", "稳健 & 简单", std::string(2000, 'x')};
    for (auto _ : state) {
        CShareHttpCMD cmd(manager, ShareRequest{share, {}});
        benchmark::DoNotOptimize(cmd.Request());
    }
}
BENCHMARK(BM_BuildSignedRequest);

}  // namespace
