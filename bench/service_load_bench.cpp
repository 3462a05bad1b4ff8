// vardane-service under load on loopback: the server runs as its own process
// (the built vardane-service) so its CPU time and peak memory are its own.
//
//   BM_ConcurrentRoadGets  1,000 road GETs started at once, each on a fresh
//                          connection (libcurl multi, one client thread)
//   BM_LoginBurst          16 logins started at once (Argon2id, libsodium's
//                          interactive cost: 2 passes over 64 MiB)
//   BM_VictimRoad/slow     one user's road GETs, one after another, while 140
//                          connections from the same address sit in the middle
//                          of a request
//   BM_VictimRoad/logins   the same while 80 wrong-password logins at a time
//                          run from one address (LoginBurst raised so that
//                          every one of them is checked: the worst case)
//
// The servers accept 2,048 connections from one address, so that neither the
// 1,000 GETs nor the 140 held connections are turned away by
// ConnectionsPerAddress.
//
// Counters: p50_ms / p99_ms per request, req/s, the server's CPU seconds per
// iteration (server_cpu_s) and its peak resident memory (server_peak_MiB).
//
//   build-release/bench/service_load_bench --benchmark_min_time=2

#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "service/basehttpcmd.h"

namespace {

constexpr const char* kKey = "bench-sign-key-0123456789abcdef0";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One vardane-service child with an account "bench" / "bench-pw".
class Server {
public:
    explicit Server(const std::string& extraSettings = {}) {
        char pattern[] = "/tmp/vardane-load-XXXXXX";
        m_dir = mkdtemp(pattern) ? pattern : "/tmp";
        std::ofstream(m_dir + "/vardane.ini")
            << "[Installation]\nSignKey = " << kKey
            << "\nMaxConnections = 2048\nConnectionsPerAddress = 2048\n"
               "RequestTimeout = 600\nRequestDeadline = 600\n"
            << extraSettings;
        const std::string add = std::string("printf 'bench-pw\\n' | ") + VARDANE_SERVICE +
                                " user add bench --db " + m_dir + "/s.db >/dev/null";
        if (std::system(add.c_str()) != 0) std::abort();
        m_pid = fork();
        if (m_pid == 0) {
            freopen("/dev/null", "w", stderr);
            execl(VARDANE_SERVICE, VARDANE_SERVICE, "serve", "--db", (m_dir + "/s.db").c_str(),
                  "--listen", "127.0.0.1:0", "--config", m_dir.c_str(), "--ready-file",
                  (m_dir + "/ready").c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        for (int i = 0; i < 500 && m_url.empty(); ++i) {
            std::string text = ReadAll(m_dir + "/ready");
            if (!text.empty() && text.back() == '\n') m_url = text.substr(0, text.size() - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (m_url.empty()) std::abort();
    }
    ~Server() {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
        std::system(("rm -rf " + m_dir).c_str());
    }
    const std::string& url() const { return m_url; }
    // The server's user + system CPU seconds so far.
    double CpuSeconds() const {
        std::string stat = ReadAll("/proc/" + std::to_string(m_pid) + "/stat");
        std::istringstream in(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double ticks = 0;
        for (int i = 3; i <= 15 && in >> field; ++i)
            if (i == 14 || i == 15) ticks += std::stod(field);
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    // VmHWM in MiB.
    double PeakMiB() const {
        std::istringstream in(ReadAll("/proc/" + std::to_string(m_pid) + "/status"));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
        return 0;
    }

private:
    std::string m_dir, m_url;
    pid_t m_pid = -1;
};

Server& TheServer() {
    static Server server;
    return server;
}

size_t Discard(char*, size_t size, size_t count, void*) {
    return size * count;
}

// Runs `requests` at once; returns each one's seconds (failed ones count as
// errors).
std::vector<double> RunAll(const std::vector<std::pair<std::string, std::string>>& requests,
                           int64_t& errors) {
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, 0L);
    std::vector<CURL*> handles;
    for (const auto& [url, body] : requests) {
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        if (!body.empty()) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Discard);
        curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_multi_add_handle(multi, h);
        handles.push_back(h);
    }
    int running = 0;
    do {
        curl_multi_perform(multi, &running);
        if (running) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    } while (running);
    int left = 0;
    while (CURLMsg* m = curl_multi_info_read(multi, &left))
        if (m->msg == CURLMSG_DONE && m->data.result != CURLE_OK) ++errors;
    std::vector<double> seconds;
    for (CURL* h : handles) {
        curl_off_t us = 0;
        curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &us);
        seconds.push_back(static_cast<double>(us) / 1e6);
        curl_multi_remove_handle(multi, h);
        curl_easy_cleanup(h);
    }
    curl_multi_cleanup(multi);
    return seconds;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Runs `requests` at once per iteration and reports the counters.
void Measure(benchmark::State& state,
             const std::vector<std::pair<std::string, std::string>>& requests) {
    Server& server = TheServer();
    std::vector<double> all;
    int64_t errors = 0;
    const double cpu0 = server.CpuSeconds();
    for (auto _ : state) {
        const auto seconds = RunAll(requests, errors);
        all.insert(all.end(), seconds.begin(), seconds.end());
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["p50_ms"] = Percentile(all, 0.50) * 1000;
    state.counters["p99_ms"] = Percentile(all, 0.99) * 1000;
    state.counters["req/s"] = benchmark::Counter(iterations * static_cast<double>(requests.size()),
                                                 benchmark::Counter::kIsRate);
    state.counters["server_cpu_s"] = (server.CpuSeconds() - cpu0) / iterations;
    state.counters["server_peak_MiB"] = server.PeakMiB();
    state.counters["errors"] = static_cast<double>(errors);
}

void BM_ConcurrentRoadGets(benchmark::State& state) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    Server& server = TheServer();
    const size_t n = static_cast<size_t>(state.range(0));
    std::vector<std::pair<std::string, std::string>> requests;
    for (size_t i = 0; i < n; ++i)
        requests.emplace_back(server.url() + "/road/" + std::to_string(i % 4 + 1), "");
    Measure(state, requests);
}
BENCHMARK(BM_ConcurrentRoadGets)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoginBurst(benchmark::State& state) {
    Server& server = TheServer();
    const size_t n = static_cast<size_t>(state.range(0));
    const std::string text = "username=bench&password=bench-pw&partner=10000";
    const std::string url =
        server.url() + "/corvane/tarn_login?sign=" + vardane::Md5Hex(text + "&key=" + kKey);
    std::vector<std::pair<std::string, std::string>> requests(n, {url, text});
    Measure(state, requests);
}
BENCHMARK(BM_LoginBurst)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

int Port(const std::string& url) {
    return std::atoi(url.substr(url.rfind(':') + 1).c_str());
}

// Holds `n` connections, each in the middle of its request's header fields.
std::vector<int> HoldSlowConnections(int port, int n) {
    std::vector<int> fds;
    const std::string head = "GET /road/1 HTTP/1.1\r\nHost: x\r\nX-Slow: ";
    for (int i = 0; i < n; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
            (void)!send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        fds.push_back(fd);
    }
    return fds;
}

// 80 wrong-password logins at a time, again and again, until `stop`.
void GuessPasswords(const std::string& url, const std::atomic<bool>& stop) {
    const std::string text = "username=bench&password=wrong&partner=10000";
    const std::string target =
        url + "/corvane/tarn_login?sign=" + vardane::Md5Hex(text + "&key=" + kKey);
    const std::vector<std::pair<std::string, std::string>> requests(80, {target, text});
    int64_t errors = 0;
    while (!stop) RunAll(requests, errors);
}

// One user's road GETs, one at a time on fresh connections, while an attack
// runs; range(0): 0 = 140 slow connections, 1 = 80 concurrent bad logins.
void BM_VictimRoad(benchmark::State& state) {
    static Server guessed("LoginBurst = 100000\n");
    Server& server = state.range(0) == 0 ? TheServer() : guessed;
    std::vector<int> held;
    std::atomic<bool> stop{false};
    std::thread attacker;
    if (state.range(0) == 0) {
        held = HoldSlowConnections(Port(server.url()), 140);
    } else {
        attacker = std::thread([&] { GuessPasswords(server.url(), stop); });
        std::this_thread::sleep_for(std::chrono::seconds(1));  // let the flood build up
    }
    const std::vector<std::pair<std::string, std::string>> one = {{server.url() + "/road/1", ""}};
    std::vector<double> all;
    int64_t errors = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            const auto seconds = RunAll(one, errors);
            all.insert(all.end(), seconds.begin(), seconds.end());
        }
    }
    stop = true;
    if (attacker.joinable()) attacker.join();
    for (const int fd : held) close(fd);
    state.counters["p50_ms"] = Percentile(all, 0.50) * 1000;
    state.counters["p99_ms"] = Percentile(all, 0.99) * 1000;
    state.counters["errors"] = static_cast<double>(errors);
}
BENCHMARK(BM_VictimRoad)->ArgName("attack")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
