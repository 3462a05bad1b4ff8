// vardane-service as its users run it: the `user` commands, `serve` stopped
// by SIGTERM, and a server killed in the middle of a burst of publishes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "database.h"
#include "servicefixture.h"
#include "util/jsonutil.h"

namespace vardane::test {
namespace {

// A child process with `input` on its stdin and stdout, stderr in files.
class Child {
public:
    // The output goes to files, not pipes, so the child can write any amount without the parent
    // having to drain it, and the files can be read while it runs. args is taken by value because
    // the argument pointers built after the fork point into its strings. args[0] must be a path,
    // as execv does not search PATH.
    Child(std::vector<std::string> args, const std::string& input, const TempDir& dir,
          const std::string& tag)
        : m_out(dir.file(tag + ".out")), m_err(dir.file(tag + ".err")) {
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe");
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], 0);
            close(in[0]);
            // The child must drop its copy of the write end: while any copy is open, its own stdin
            // would never reach end of file.
            close(in[1]);
            const int out = open(m_out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(m_err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // _exit skips the exit handlers and stdio buffers copied from the test process by
            // fork. A program that could not be started thus shows up in Wait as exit code 127.
            _exit(127);
        }
        close(in[0]);
        // The input is written in one call before anyone waits for the child, which suits the
        // short password lines used here. Empty input means that the child sees end of file at
        // once.
        if (!input.empty()) (void)!write(in[1], input.data(), input.size());
        close(in[1]);
    }
    // Kills a child that is still running, for instance when an assertion left the test early.
    // m_reaped guards the kill, because after a successful Wait the system may give the same pid
    // to another process.
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    // The exit code, or 128 + the signal that ended it; -1 when still running
    // after `ms`.
    int Wait(int ms = 60000) {
        // Polls every 10 ms, so Wait(10000) makes up to 1001 checks, and even Wait(0) makes one.
        // The time is counted in sleeps, not read from a clock, so the real wait can be somewhat
        // longer than ms.
        for (int waited = 0; waited <= ms; waited += 10) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_reaped = true;
                // A child ended by SIGKILL (9) gives 137, which cannot be confused with the small
                // exit codes the tests expect.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    void Signal(int sig) { kill(m_pid, sig); }
    std::string out() const { return ReadFile(m_out); }
    std::string err() const { return ReadFile(m_err); }

private:
    pid_t m_pid = -1;
    bool m_reaped = false;
    std::string m_out, m_err;
};

// Every run in the same folder reuses the files tool.out and tool.err, so the texts are copied out
// before the next run replaces them. Either pointer may be null. A tool still running after Wait's
// 60 s gives -1 and is killed when child goes out of scope.
int RunTool(const std::vector<std::string>& args, const std::string& input, const TempDir& dir,
            std::string* out = nullptr, std::string* err = nullptr) {
    std::vector<std::string> argv{VARDANE_SERVICE};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, input, dir, "tool");
    const int code = child.Wait();
    if (out) *out = child.out();
    if (err) *err = child.err();
    return code;
}

// `serve` on a free port of 127.0.0.1 with the settings in `dir`.
class Server {
public:
    // Port 0 lets the system choose a free port, so the address is known only from the ready file.
    // The constructor waits for it up to 3000 times 10 ms, about 30 s. If it does not come, url()
    // stays empty, which callers must check before using the server.
    Server(const TempDir& dir, const std::string& tag)
        : m_ready(dir.file(tag + ".ready")),
          m_child({VARDANE_SERVICE, "serve", "--db", dir.file("service.db"), "--listen",
                   "127.0.0.1:0", "--config", dir.path(), "--ready-file", m_ready},
                  "", dir, tag) {
        for (int i = 0; i < 3000 && m_url.empty(); ++i) {
            std::string text = ReadFile(m_ready);
            // The closing newline shows that the line is complete; without this check a
            // half-written address could be taken.
            if (!text.empty() && text.back() == '\n')
                m_url = text.substr(0, text.size() - 1);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    const std::string& url() const { return m_url; }
    Child& child() { return m_child; }

private:
    // Must stay declared before m_child: members are initialized in declaration order, and the
    // child's arguments include this path.
    std::string m_ready;
    Child m_child;
    std::string m_url;
};

// Both values are kept as text, ready to be sent as form fields. An empty authkey means that the
// login failed.
struct Session {
    std::string uid, authkey;
};

// A negative result means there was no usable answer: a failed transfer, a status other than 200,
// or a body without a numeric errcode. From 0 up it is the service's own code. root receives the
// parsed tree whatever the code is, but is left untouched when the transfer or status failed.
int Code(const httplib::Result& res, CJsonPtr* root = nullptr) {
    if (!res || res->status != 200) return -1;
    CJsonPtr parsed = ParseJson(res->body);
    const cJSON* code = cJSON_GetObjectItem(parsed.get(), "errcode");
    const int value = cJSON_IsNumber(code) ? code->valueint : -1;
    if (root) *root = std::move(parsed);
    return value;
}

// Posts exactly the body that SignBody returned along with the signature, instead of encoding the
// fields a second time, so the two always belong together.
httplib::Result Command(httplib::Client& http, const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& fields) {
    const SignedBody b = SignBody(fields);
    return http.Post(path + "?sign=" + b.sign, b.body, "application/x-www-form-urlencoded");
}

Session Login(httplib::Client& http, const std::string& name, const std::string& password) {
    CJsonPtr root;
    if (Code(Command(http, "/corvane/tarn_login", {{"username", name}, {"password", password}}),
             &root) != 0)
        return {};
    const cJSON* datas = cJSON_GetObjectItem(root.get(), "datas");
    // uid is read through valuedouble because cJSON caps valueint at the int range: 3000000000
    // would come back as 2147483647. The strings are copied into the Session before root frees the
    // tree.
    return {std::to_string(static_cast<uint32_t>(cJSON_GetObjectItem(datas, "uid")->valuedouble)),
            cJSON_GetObjectItem(datas, "authkey")->valuestring};
}

void WriteSettings(const TempDir& dir, const std::string& extra = {}) {
    // The high ShareListLimit lets one listing hold everything the kill test publishes; with a
    // small page, an answered share could look lost. extra lands in the [Installation] section, as
    // it follows directly.
    WriteFile(dir.file("vardane.ini"), std::string("[Installation]\nSignKey = ") + kServiceKey +
                                           "\nShareListLimit = 10000\n" + extra);
}

// The data folder of a client of `url`: its vardane.ini, with `extra` lines.
void WriteClientSettings(const TempDir& data, const std::string& url,
                         const std::string& extra = {}) {
    WriteFile(data.file("vardane.ini"),
              "[Installation]\nServiceUrl = " + url + "\nSignKey = " + kServiceKey + "\n" + extra);
}

// `vardane-cli service --config DATA args...`: its exit code; its stdout and
// stderr in `out`.
int RunCliService(const TempDir& data, std::vector<std::string> args, const std::string& input,
                  std::string& out) {
    std::vector<std::string> argv{VARDANE_CLI, "service", "--config", data.path()};
    argv.insert(argv.end(), args.begin(), args.end());
    Child child(argv, input, data, "cli");
    const int code = child.Wait();
    // Standard output comes first whatever the order of writing, so JSON on it can still be cut
    // out from the joined text.
    out = child.out() + child.err();
    return code;
}

// vardane-cli, pointed at the service by its settings, from the shell.
TEST(ServiceProcess, TheCliPublishesFetchesAndImportsThroughTheService) {
    LiveService service;
    service.AddUser("demo", "demo-pw");
    TempDir data;
    for (const char* f : {"rules.json", "monerys.json", "strategys.json"})
        WriteFile(data.file(f), ReadFile(std::string(VARDANE_EXAMPLES) + "/" + f));
    WriteClientSettings(data, service.url());
    auto cli = [&](std::vector<std::string> args, const std::string& input, std::string& out) {
        return RunCliService(data, std::move(args), input, out);
    };
    std::string out;
    ASSERT_EQ(cli({"--user", "demo", "tables"}, "demo-pw\n", out), 0) << out;
    EXPECT_NE(out.find(service.url() + "/road/4"), std::string::npos) << out;
    // No --user and no password line: reading a road needs no login.
    ASSERT_EQ(cli({"road", "2", "--strategy", "稳健跟龙"}, "", out), 0) << out;
    EXPECT_NE(out.find("\"replay\""), std::string::npos) << out;
    ASSERT_EQ(cli({"--user", "demo", "publish", "稳健跟龙", "--describe",
                   "连庄跟进，二十字以上的心得描述文字"},
                  "demo-pw\n", out),
              0)
        << out;
    // Share 1 is the strategy just published from this very file, so it agrees with the user's own
    // of that name and needs no --replace.
    ASSERT_EQ(cli({"--user", "demo", "import", "1"}, "demo-pw\n", out), 0) << out;
    // A share whose strategy differs from the user's own of the same name.
    ASSERT_EQ(service.db().AddShare(1, "同名不同内容的策略描述",
                                    R"({"Name":"稳健跟龙","Directorys":[]})", 0),
              service::DbStatus::kOk);
    // Kept to compare byte for byte: a refused import must leave the file alone, and only
    // --replace may change it.
    const std::string before = ReadFile(data.file("strategys.json"));
    EXPECT_EQ(cli({"--user", "demo", "import", "2"}, "demo-pw\n", out), 1);
    EXPECT_NE(out.find("strategy 稳健跟龙"), std::string::npos) << out;
    EXPECT_EQ(ReadFile(data.file("strategys.json")), before);
    ASSERT_EQ(cli({"--user", "demo", "import", "2", "--replace"}, "demo-pw\n", out), 0) << out;
    EXPECT_NE(ReadFile(data.file("strategys.json")), before);
    ASSERT_EQ(cli({"--user", "demo", "unshare", "2"}, "demo-pw\n", out), 0) << out;
    EXPECT_NE(out.find("已删除分享"), std::string::npos) << out;
    // The share went with the previous command, so the same command now fails.
    EXPECT_EQ(cli({"--user", "demo", "unshare", "2"}, "demo-pw\n", out), 1);
    EXPECT_EQ(cli({"--user", "demo", "tables"}, "wrong\n", out), 1);
    EXPECT_NE(out.find("账号或密码错误"), std::string::npos) << out;
}

// Shares beyond the first page: `shares --page N` shows page N, and `import`
// finds a share on whichever page it is.
TEST(ServiceProcess, TheCliReachesSharesOnEveryPage) {
    LiveService service(ServiceSettings{{"ShareListLimit", "2"}});
    const uint32_t uid = service.AddUser("demo", "demo-pw");
    TempDir data;
    for (const char* f : {"rules.json", "monerys.json", "strategys.json"})
        WriteFile(data.file(f), ReadFile(std::string(VARDANE_EXAMPLES) + "/" + f));
    WriteClientSettings(data, service.url());
    // Five shares, newest first: pages hold 5 4 | 3 2 | 1.
    for (int i = 1; i <= 5; ++i) {
        const std::string strategy =
            R"({"Name":"分享)" + std::to_string(i) + R"(","Directorys":[]})";
        // Ids and times both rise with i, so share 5 is the newest by either measure.
        ASSERT_EQ(service.db().AddShare(uid, "第" + std::to_string(i) + "个分享的描述", strategy, i),
                  service::DbStatus::kOk);
    }
    auto describes = [](const std::string& out) {
        std::vector<std::string> found;
        // Cuts off whatever stderr text follows the JSON. Without any brace, npos + 1 wraps round
        // to 0 and the text to parse is empty.
        CJsonPtr root = ParseJson(out.substr(0, out.rfind('}') + 1));
        const cJSON* shares = cJSON_GetObjectItem(root.get(), "shares");
        for (const cJSON* e = shares ? shares->child : nullptr; e; e = e->next)
            found.push_back(JsonString(e, "describe"));
        // Sorted, so the test checks which shares a page holds but not their order within it.
        std::sort(found.begin(), found.end());
        return found;
    };
    struct Page {
        const char* page;
        std::vector<std::string> describes;
    };
    // A null page leaves the option out and must show the newest two. Page 4 lies past the end and
    // is an empty list with exit code 0, not an error.
    for (const Page& p : std::vector<Page>{{nullptr, {"第4个分享的描述", "第5个分享的描述"}},
                                           {"2", {"第2个分享的描述", "第3个分享的描述"}},
                                           {"3", {"第1个分享的描述"}},
                                           {"4", {}}}) {
        SCOPED_TRACE(p.page ? p.page : "(none)");
        std::vector<std::string> args = {"--user", "demo", "shares"};
        if (p.page) args.insert(args.end(), {"--page", p.page});
        std::string out;
        ASSERT_EQ(RunCliService(data, args, "demo-pw\n", out), 0) << out;
        EXPECT_EQ(describes(out), p.describes) << out;
    }
    std::string out;
    // Share 1 is the oldest and sits on page 3, so import has to look beyond the first page to
    // find it.
    ASSERT_EQ(RunCliService(data, {"--user", "demo", "import", "1"}, "demo-pw\n", out), 0) << out;
    EXPECT_NE(ReadFile(data.file("strategys.json")).find("分享1"), std::string::npos);
    EXPECT_EQ(RunCliService(data, {"--user", "demo", "import", "9"}, "demo-pw\n", out), 1);
    EXPECT_NE(out.find("no share 9"), std::string::npos) << out;
    // Page numbers start at 1, and --page does not belong to tables. Both are usage errors with
    // exit code 2, unlike the 1 for a share that does not exist.
    EXPECT_EQ(RunCliService(data, {"--user", "demo", "shares", "--page", "0"}, "", out), 2);
    EXPECT_EQ(RunCliService(data, {"--user", "demo", "tables", "--page", "2"}, "", out), 2);
}

// Over HTTPS the CLI trusts the authority its ServiceCaFile names, and no other.
TEST(ServiceProcess, TheCliVerifiesAnHttpsServiceAgainstServiceCaFile) {
    const std::string tls = std::string(VARDANE_FIXTURES) + "/service-tls/";
    LiveService service({{"TlsCertFile", tls + "cert.pem"}, {"TlsKeyFile", tls + "key.pem"}});
    service.AddUser("demo", "demo-pw");
    TempDir data;
    std::string out;
    // The service's own certificate file is named as the authority here.
    WriteClientSettings(data, service.url(), "ServiceCaFile = " + tls + "cert.pem\n");
    ASSERT_EQ(RunCliService(data, {"--user", "demo", "tables"}, "demo-pw\n", out), 0) << out;
    EXPECT_NE(out.find(service.url() + "/road/4"), std::string::npos) << out;

    // Only the authority file changes while the service and its certificate stay the same, so the
    // failure can come only from the trust check. It already stops the login, the first request.
    WriteClientSettings(data, service.url(), "ServiceCaFile = " + tls + "other-ca.pem\n");
    EXPECT_EQ(RunCliService(data, {"--user", "demo", "tables"}, "demo-pw\n", out), 1);
    EXPECT_NE(out.find("login: SSL certificate problem"), std::string::npos) << out;
}

TEST(ServiceTool, UserAddListAndDelete) {
    TempDir dir;
    const std::string db = dir.file("service.db");
    std::string out, err;
    ASSERT_EQ(RunTool({"user", "add", "demo", "--db", db}, "pw-1\n", dir, &out, &err), 0) << err;
    EXPECT_EQ(out, "added demo (id 1)\n");
    // Names are compared without regard to case, so "Demo" collides with "demo"; the deletion of
    // "DEMO" further down relies on the same rule.
    EXPECT_EQ(RunTool({"user", "add", "Demo", "--db", db}, "pw-2\n", dir, &out, &err), 1);
    EXPECT_NE(err.find("taken"), std::string::npos) << err;
    // Without a password line on stdin the command ends with 2, and the later listing shows that
    // no account "other" was made.
    EXPECT_EQ(RunTool({"user", "add", "other", "--db", db}, "", dir, &out, &err), 2);
    ASSERT_EQ(RunTool({"user", "add", "李四", "--db", db}, "pw-3\r\n", dir), 0);
    ASSERT_EQ(RunTool({"user", "list", "--db", db}, "", dir, &out), 0);
    EXPECT_EQ(out, "1\tdemo\n2\t李四\n");
    ASSERT_EQ(RunTool({"user", "del", "DEMO", "--db", db}, "", dir), 0);
    EXPECT_EQ(RunTool({"user", "del", "demo", "--db", db}, "", dir, &out, &err), 1);
    ASSERT_EQ(RunTool({"user", "list", "--db", db}, "", dir, &out), 0);
    EXPECT_EQ(out, "2\t李四\n");
    EXPECT_EQ(RunTool({"user", "list"}, "", dir), 2);
    // Only its owner may read the file of password hashes.
    struct stat st {};
    ASSERT_EQ(stat(db.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for the rest.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The password the account was added with logs in (the tool's own cost).
    auto database = [&] {
        std::string e;
        return service::CDatabase::Open(db, 1000, e);
    }();
    service::UserRow row;
    ASSERT_EQ(database->FindUser("李四", row), service::DbStatus::kOk);
    // What is compared is the form of the stored value: it must be an Argon2id hash string.
    EXPECT_EQ(row.pwhash.rfind("$argon2id$", 0), 0u);
}

// The operator lists and removes shares; deleting an account ends its
// session and, when told (never silently), removes its shares.
TEST(ServiceTool, ShareListDeleteAndUserDelAboutShares) {
    TempDir dir;
    const std::string db = dir.file("service.db");
    ASSERT_EQ(RunTool({"user", "add", "demo", "--db", db}, "pw\n", dir), 0);
    ASSERT_EQ(RunTool({"user", "add", "other", "--db", db}, "pw\n", dir), 0);
    {
        std::string e;
        auto database = service::CDatabase::Open(db, 1000, e);
        ASSERT_TRUE(database);
        // The describe text carries a terminal control sequence, ESC [2J, which clears the screen
        // if printed raw. The listing below must show it as the plain characters \x1b[2J.
        ASSERT_EQ(database->AddShare(1, "first\x1b[2J", "{\"Name\":\"a\"}", 0), service::DbStatus::kOk);
        ASSERT_EQ(database->AddShare(1, "second", "{\"Name\":\"b\"}", 0), service::DbStatus::kOk);
        ASSERT_EQ(database->AddShare(2, "third", "{\"Name\":\"c\"}", 0), service::DbStatus::kOk);
        // Gives account 1 a session, so that the last check of the test can tell whether deleting
        // the account removed it.
        ASSERT_EQ(database->SetSession(1, std::string(32, 'k'), 0), service::DbStatus::kOk);
    }
    std::string out, err;
    ASSERT_EQ(RunTool({"share", "list", "--db", db}, "", dir, &out, &err), 0) << err;
    // The fourth column is the strategy's size: {"Name":"a"} has 12 bytes. Time 0 prints as the
    // start of 1970, and the newest share comes first.
    EXPECT_EQ(out,
              "3\tother\t1970-01-01 00:00\t12\tthird\n"
              "2\tdemo\t1970-01-01 00:00\t12\tsecond\n"
              "1\tdemo\t1970-01-01 00:00\t12\tfirst\\x1b[2J\n");
    ASSERT_EQ(RunTool({"share", "del", "2", "--db", db}, "", dir, &out), 0);
    EXPECT_EQ(RunTool({"share", "del", "2", "--db", db}, "", dir, &out, &err), 1);
    EXPECT_NE(err.find("no share 2"), std::string::npos) << err;
    // An id that is not a number is a usage error, 2, while a well-formed id without a share gave
    // 1 just above.
    EXPECT_EQ(RunTool({"share", "del", "x", "--db", db}, "", dir), 2);

    // Not a terminal, no --shares: refused, nothing removed.
    EXPECT_EQ(RunTool({"user", "del", "demo", "--db", db}, "", dir, &out, &err), 2);
    EXPECT_NE(err.find("--shares"), std::string::npos) << err;
    // This succeeds only if the refused command before it left the account in place. It takes
    // share 1 along, whereas keep leaves share 3 listed under its deleted owner's name.
    ASSERT_EQ(RunTool({"user", "del", "demo", "--db", db, "--shares", "delete"}, "", dir, &out), 0);
    ASSERT_EQ(RunTool({"user", "del", "other", "--db", db, "--shares", "keep"}, "", dir, &out), 0);
    ASSERT_EQ(RunTool({"share", "list", "--db", db}, "", dir, &out), 0);
    EXPECT_EQ(out, "3\tother\t1970-01-01 00:00\t12\tthird\n");
    std::string e;
    auto database = service::CDatabase::Open(db, 1000, e);
    service::SessionRow session;
    EXPECT_EQ(database->FindSession(1, session), service::DbStatus::kNotFound);
}

TEST(ServiceTool, ServeWithoutASignKeyRefusesToStart) {
    TempDir dir;
    std::string err;
    // The settings folder is empty, so the other arguments are in order and only the key is
    // lacking.
    EXPECT_EQ(RunTool({"serve", "--db", dir.file("s.db"), "--listen", "127.0.0.1:0", "--config",
                       dir.path()},
                      "", dir, nullptr, &err),
              1);
    EXPECT_NE(err.find("SignKey"), std::string::npos) << err;
}

TEST(ServiceProcess, SigtermEndsTheServiceWithExitCodeZero) {
    TempDir dir;
    WriteSettings(dir);
    Server server(dir, "serve");
    ASSERT_FALSE(server.url().empty()) << server.child().err();
    httplib::Client http(server.url());
    // An answered request proves that the service is really serving before the signal is sent.
    EXPECT_EQ(Code(Command(http, "/corvane/tarn_tableinfo", {{"ext", "wm991"}})), 0);
    server.child().Signal(SIGTERM);
    // A process that SIGTERM (15) simply ended would give 143, so 0 shows that the service caught
    // the signal and shut down itself.
    EXPECT_EQ(server.child().Wait(10000), 0) << server.child().err();
    EXPECT_NE(server.child().err().find("stopped"), std::string::npos);
}

// Four threads publish until the server is killed, each noting a description only once its publish
// was answered 0. A second server on the same database must then list every noted one. The reverse
// is not required: a share may have been stored although its answer was lost in the kill.
TEST(ServiceProcess, EveryPublishAnsweredZeroSurvivesAKill) {
    TempDir dir;
    WriteSettings(dir);
    ASSERT_EQ(RunTool({"user", "add", "demo", "--db", dir.file("service.db")}, "pw\n", dir), 0);
    std::mutex mutex;
    std::set<std::string> answered;
    {
        Server server(dir, "first");
        ASSERT_FALSE(server.url().empty()) << server.child().err();
        httplib::Client login(server.url());
        const Session s = Login(login, "demo", "pw");
        ASSERT_FALSE(s.authkey.empty());
        std::atomic<bool> stop{false};
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w) {
            writers.emplace_back([&, w] {
                // Each thread has its own connection, but all use the one session. Descriptions
                // such as "w2-17" are unique, so each can be looked up later.
                httplib::Client http(server.url());
                for (int i = 0; !stop; ++i) {
                    const std::string describe = "w" + std::to_string(w) + "-" + std::to_string(i);
                    const int code = Code(Command(http, "/corvane/tarn_share",
                                                  {{"uid", s.uid},
                                                   {"authkey", s.authkey},
                                                   {"describe", describe},
                                                   {"strategy", R"({"Name":"s"})"}}));
                    if (code == 0) {
                        std::lock_guard lock(mutex);
                        answered.insert(describe);
                    } else if (code < 0) {
                        // Only a missing answer ends the thread; a positive code leaves that
                        // description out of the set and the loop goes on with the next.
                        break;  // the server is gone
                    }
                }
            });
        }
        // Waits up to 2000 times 5 ms, about 10 s, for 40 answers. The writers are not stopped
        // first, so the kill falls into a running burst.
        for (int i = 0; i < 2000; ++i) {
            {
                std::lock_guard lock(mutex);
                if (answered.size() >= 40) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        server.child().Signal(SIGKILL);
        EXPECT_EQ(server.child().Wait(10000), 128 + SIGKILL);
        stop = true;
        // After the joins nobody else touches answered, so the code below reads it without the
        // mutex.
        for (auto& t : writers) t.join();
    }
    // Keeps the final comparison from passing merely because little or nothing had been answered.
    ASSERT_GE(answered.size(), 40u);

    Server again(dir, "second");
    ASSERT_FALSE(again.url().empty()) << again.child().err();
    httplib::Client http(again.url());
    const Session s = Login(http, "demo", "pw");
    CJsonPtr root;
    ASSERT_EQ(
        Code(Command(http, "/corvane/tarn_shareget", {{"uid", s.uid}, {"authkey", s.authkey}}),
             &root),
        0);
    std::set<std::string> stored;
    const cJSON* share = nullptr;
    cJSON_ArrayForEach(share,
                       cJSON_GetObjectItem(cJSON_GetObjectItem(root.get(), "datas"), "shares")) {
        stored.insert(cJSON_GetObjectItem(share, "describe")->valuestring);
    }
    // Checked in one direction only; extra entries in stored are allowed.
    for (const std::string& d : answered) EXPECT_TRUE(stored.count(d)) << d;
    again.child().Signal(SIGTERM);
    // The service has ended before the test opens the file itself for the integrity check.
    EXPECT_EQ(again.child().Wait(10000), 0);

    std::string error;
    auto db = service::CDatabase::Open(dir.file("service.db"), 1000, error);
    ASSERT_TRUE(db) << error;
    EXPECT_EQ(db->IntegrityCheck(), "ok");
}

}  // namespace
}  // namespace vardane::test
