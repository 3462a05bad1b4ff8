// vardane-service: serve the service, or manage its accounts and shares.
// The commands and their options are declared in Declare(); `--help` shows
// them.

#include <pthread.h>
#include <unistd.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "database.h"
#include "httpserver.h"
#include "passwords.h"
#include "protocol.h"
#include "service.h"
#include "util/fileutil.h"
#include "util/helpformatter.h"
#include "util/paths.h"
#include "util/settings.h"
#include "util/timeutil.h"
#include "util/version.h"

using namespace vardane;
using namespace vardane::service;

namespace {

const char* const kDescription =
    "vardane-service: the service of Vardane's accounts, live tables and shared strategies.";

const char* const kSettings =
    "Settings come from DIR/vardane.ini, section [Installation] (DIR defaults to\n"
    "$VARDANE_HOME), each overridden by VARDANE_<KEY>: SignKey (required),\n"
    "PublicUrl, TableCount, TableCoupSeconds, TableSeed, ShareLimit (KiB),\n"
    "SharesPerUser, ShareListLimit, ShareListBytes (KiB), RequestLimit (KiB),\n"
    "RequestTimeout (s), RequestDeadline (s), MaxConnections, ConnectionsPerAddress,\n"
    "LoginBurst, LoginInterval (s), SessionIdleTimeout (s), SessionLifetime (s),\n"
    "DatabaseBusyMs, TlsCertFile, TlsKeyFile. Without TLS, serve listens on loopback\n"
    "only, unless --allow-plain-http says a proxy in front terminates TLS.\n"
    "SIGTERM or SIGINT stops the service cleanly.";

// The commands of vardane-service and their options.
void Declare(CLI::App& app) {
    app.formatter(std::make_shared<HelpFormatter>());
    app.set_version_flag("--version", VersionText("vardane-service"));
    // Exactly one command must be given, which is what lets main() take the front of the parsed
    // subcommands without checking for an empty list.
    app.require_subcommand(1);
    app.footer(kSettings);
    auto command = [](CLI::App* parent, const char* name, const char* summary) {
        CLI::App* c = parent->add_subcommand(name, summary);
        c->group("Commands");
        // A subcommand inherits its parent's footer; clearing it keeps the settings text in the
        // program's own help.
        c->footer("");
        return c;
    };
    auto database = [](CLI::App* c) {
        // The type name does more than show in the help: main() treats an option with an empty
        // type name as a flag and would drop its value, so an option that takes a value, unless it
        // is positional, needs one.
        c->add_option("--db", "the service's database (SQLite)")->type_name("FILE")->required();
    };
    CLI::App* serve = command(&app, "serve", "serve the service until SIGTERM or SIGINT");
    database(serve);
    serve->add_option("--listen", "the address and port to listen on, e.g. 127.0.0.1:8080")
        ->type_name("ADDR:PORT")
        ->required();
    serve->add_option("--config", "the folder of vardane.ini (default: $VARDANE_HOME)")
        ->type_name("DIR");
    serve->add_option("--ready-file", "write the address served to FILE once listening")
        ->type_name("FILE");
    const std::string plainHttp = "listen beyond loopback without TLS (behind a proxy)";
    serve->add_flag("--allow-plain-http", plainHttp);

    CLI::App* user = command(&app, "user", "manage the accounts");
    user->require_subcommand(1);
    CLI::App* add =
        command(user, "add", "add an account; its password is read from standard input");
    add->add_option("NAME", "the account's name")->required();
    database(add);
    CLI::App* del = command(user, "del", "delete an account and its session");
    del->add_option("NAME", "the account's name")->required();
    database(del);
    del->add_option("--shares", "delete or keep the account's shares (asked on a terminal)")
        ->type_name("delete|keep");
    database(command(user, "list", "list the accounts"));

    CLI::App* share = command(&app, "share", "manage the shared strategies");
    share->require_subcommand(1);
    database(command(share, "list",
                     "list the shares: id, publisher, date, strategy bytes, description"));
    CLI::App* shareDel = command(share, "del", "delete a share");
    shareDel->add_option("ID", "the share's id")->required();
    database(shareDel);
    // After the commands, so that only the program takes it.
    app.set_help_all_flag("--help-all", "Print every command's help and exit");
}

std::string HelpText() {
    CLI::App app{kDescription, "vardane-service"};
    Declare(app);
    return app.help();
}

int Usage(const std::string& why) {
    // Callers return this value as the exit status: 2 stands for a command line that cannot be
    // used as given, 1 for work that failed.
    std::cerr << "vardane-service: " << why << "\n" << HelpText();
    return 2;
}

std::string DbStatusText(DbStatus st, CDatabase& db) {
    switch (st) {
        case DbStatus::kBusy:
            return "the database is locked by another program; try again";
        case DbStatus::kExists:
            return "that name is taken";
        case DbStatus::kNotFound:
            return "no such user";
        case DbStatus::kFull:
            return "a limit is reached";
        default:
            return db.LastError();
    }
}

int UserCommand(std::vector<std::string> args, const std::map<std::string, std::string>& options) {
    const auto db = options.find("--db");
    if (db == options.end()) return Usage("user needs --db FILE");
    if (args.empty()) return Usage("user needs add, del or list");
    const std::string what = args[0];
    const auto shares = options.find("--shares");
    // The count stands in for a check of each name: --db is known to be there, so the size must be
    // 1, or 2 with --shares. Any other option makes it one too many.
    if (options.size() != (shares != options.end() ? 2u : 1u) ||
        (shares != options.end() && what != "del"))
        return Usage("user takes only --db (and user del --shares delete|keep)");
    if (shares != options.end() && shares->second != "delete" && shares->second != "keep")
        return Usage("--shares takes delete or keep");
    // add and del need exactly one name after them, and list takes nothing; an unknown word lands
    // in the second branch and fails on what != "list". Past this point args[1] exists for add and
    // del.
    if ((what == "add" || what == "del") ? args.size() != 2 : (what != "list" || args.size() != 1))
        return Usage("user add NAME, user del NAME or user list");
    std::string error;
    auto database = CDatabase::Open(db->second, 5000, error);
    if (!database) {
        std::cerr << "vardane-service: " << error << "\n";
        return 1;
    }
    if (what == "list") {
        std::vector<UserRow> users;
        if (const DbStatus st = database->ListUsers(users); st != DbStatus::kOk) {
            std::cerr << "vardane-service: " << DbStatusText(st, *database) << "\n";
            return 1;
        }
        for (const UserRow& u : users) std::cout << u.id << "\t" << u.name << "\n";
        return 0;
    }
    const std::string& name = args[1];
    if (what == "del") {
        uint64_t count = 0;
        if (const DbStatus st = database->CountShares(name, count); st != DbStatus::kOk) {
            std::cerr << "vardane-service: " << DbStatusText(st, *database) << "\n";
            return 1;
        }
        bool withShares = shares != options.end() && shares->second == "delete";
        if (count > 0 && shares == options.end()) {
            // Without a terminal nobody can answer, so the command ends here with the account
            // untouched rather than guess about the shares.
            if (!isatty(STDIN_FILENO)) {
                std::cerr << "vardane-service: " << name << " has " << count
                          << " shares: say --shares delete or --shares keep\n";
                return 2;
            }
            std::cout << name << " has " << count << " shares. Delete them too? [y/N] "
                      << std::flush;
            // The question is only about the shares: whatever the answer, the deletion of the
            // account goes ahead. End of input leaves answer empty, which, like "n" or "Yes",
            // keeps the shares.
            std::string answer;
            std::getline(std::cin, answer);
            withShares = answer == "y" || answer == "Y" || answer == "yes";
        }
        if (const DbStatus st = database->DeleteUser(name, withShares); st != DbStatus::kOk) {
            std::cerr << "vardane-service: " << DbStatusText(st, *database) << "\n";
            return 1;
        }
        std::cout << "deleted " << name << " and its session";
        if (count > 0) std::cout << (withShares ? "; its shares too" : "; its shares stay");
        std::cout << "\n";
        return 0;
    }
    // user list prints the id, a tab and the name on one line, so a tab or line break in a name
    // would make one account look like extra columns or rows.
    if (name.empty() || !IsCleanUtf8(name) || Utf16Length(name) > 64 ||
        name.find_first_of("\t\r\n") != std::string::npos)
        return Usage("a user name is 1 to 64 characters of UTF-8 text, no tabs or line breaks");
    std::string password;
    std::getline(std::cin, password);
    // getline() drops the \n but not the \r of a CRLF line, which would otherwise become part of
    // the password: "abc\r\n" must give "abc".
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        std::cerr << "vardane-service: give the password on standard input\n";
        return 2;
    }
    if (!InitPasswords()) {
        std::cerr << "vardane-service: libsodium cannot be initialised\n";
        return 1;
    }
    const std::string hash = HashPassword(password);
    if (hash.empty()) {
        std::cerr << "vardane-service: the password could not be hashed (out of memory?)\n";
        return 1;
    }
    uint32_t id = 0;
    if (const DbStatus st = database->AddUser(name, hash, NowSeconds(), &id); st != DbStatus::kOk) {
        std::cerr << "vardane-service: " << DbStatusText(st, *database) << "\n";
        return 1;
    }
    std::cout << "added " << name << " (id " << id << ")\n";
    return 0;
}

// "YYYY-MM-DD HH:MM" in UTC.
std::string UtcTimeText(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm utc{};
    // The dash remains when gmtime_r() fails, as it does for a year that does not fit in an int. A
    // value of 0 gives "1970-01-01 00:00".
    char text[32] = "-";
    if (gmtime_r(&t, &utc) != nullptr) strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
    return text;
}

// What a log or listing may show of a text from a client.
std::string Shown(const std::string& text, size_t limit) {
    // The limit counts bytes before escaping: with 80, a text of 81 bytes loses its last one and
    // gains "...", and the 80 kept may grow to 320 characters. The cut may fall inside a UTF-8
    // character, since its bytes are escaped one by one anyway.
    std::string out = EscapeForLog(text.substr(0, limit));
    if (text.size() > limit) out += "...";
    return out;
}

int ShareCommand(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& options) {
    const auto db = options.find("--db");
    if (db == options.end()) return Usage("share needs --db FILE");
    if (options.size() != 1) return Usage("share takes only --db");
    const bool list = args.size() == 1 && args[0] == "list";
    const bool del = args.size() == 2 && args[0] == "del";
    if (!list && !del) return Usage("share list or share del ID");
    // Parsed before the database is opened, so a bad id ends the command without touching the
    // file. For list it stays empty; *id is read only in the del branch.
    std::optional<uint32_t> id;
    if (del && !(id = ParseUInt32(args[1]))) return Usage("share del takes a share id");
    std::string error;
    auto database = CDatabase::Open(db->second, 5000, error);
    if (!database) {
        std::cerr << "vardane-service: " << error << "\n";
        return 1;
    }
    if (del) {
        const DbStatus st = database->DeleteShare(*id);
        if (st != DbStatus::kOk) {
            std::cerr << "vardane-service: "
                      << (st == DbStatus::kNotFound ? "no share " + args[1]
                                                    : DbStatusText(st, *database))
                      << "\n";
            return 1;
        }
        std::cout << "deleted share " << *id << "\n";
        return 0;
    }
    std::vector<ShareRow> rows;
    if (const DbStatus st = database->ListShares(UINT32_MAX, 0, rows); st != DbStatus::kOk) {
        std::cerr << "vardane-service: " << DbStatusText(st, *database) << "\n";
        return 1;
    }
    // id, publisher, published (UTC), strategy bytes, description
    for (const ShareRow& r : rows)
        std::cout << r.id << "\t" << Shown(r.username, 64) << "\t" << UtcTimeText(r.created) << "\t"
                  << r.strategy.size() << "\t" << Shown(r.describe, 80) << "\n";
    return 0;
}

int Serve(std::vector<std::string> args, const std::map<std::string, std::string>& options) {
    const auto plain = std::find(args.begin(), args.end(), "--allow-plain-http");
    const bool allowPlainHttp = plain != args.end();
    if (allowPlainHttp) args.erase(plain);
    if (!args.empty()) return Usage("serve takes no operand: " + args[0]);
    for (const auto& [name, value] : options)
        if (name != "--db" && name != "--listen" && name != "--config" && name != "--ready-file")
            return Usage("unknown option " + name);
    const auto db = options.find("--db");
    const auto listen = options.find("--listen");
    if (db == options.end() || listen == options.end())
        return Usage("serve needs --db FILE and --listen ADDR:PORT");
    ServiceOptions o;
    o.dbPath = db->second;
    o.allowPlainHttp = allowPlainHttp;
    if (!ParseListen(listen->second, o.host, o.port))
        return Usage("--listen takes ADDR:PORT, e.g. 127.0.0.1:8080 or [::1]:8080");
    const auto config = options.find("--config");
    o.settings = IniSettings(config != options.end() ? WithSlash(config->second) : DataDirectory());

    // Every thread starts with the stop signals blocked; one thread waits for them.
    sigset_t stopSignals;
    // This must come before CService::Create() and the waiter, as a thread inherits the mask of
    // the one that makes it; a thread with SIGTERM unblocked could receive the signal and end the
    // process. A signal that arrives before the waiter runs stays pending until its sigwait().
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // Every held connection is a descriptor: allow as many as the system does.
    if (rlimit files{}; getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }

    std::string error;
    auto service = CService::Create(std::move(o), error);
    if (!service) {
        std::cerr << "vardane-service: " << error << "\n";
        return 1;
    }
    // Written after Create() has succeeded and before Run(). A failure here has to return before
    // the waiter exists: leaving the function with a joinable std::thread would call
    // std::terminate().
    if (const auto ready = options.find("--ready-file"); ready != options.end()) {
        std::string why;
        if (!WriteFileAtomic(ready->second, service->ListenUrl() + "\n", &why)) {
            std::cerr << "vardane-service: cannot write " << ready->second << ": " << why << "\n";
            return 1;
        }
    }
    // Stop() runs in an ordinary thread, not in a signal handler, so it may lock and allocate. The
    // lambda holds references to stopSignals and service, which is why the thread is joined before
    // Serve() returns.
    std::thread waiter([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        service->Stop();
    });
    // When Run() returns without a signal having come, the SIGTERM below is what gets the waiter
    // out of sigwait(). Being blocked, that signal does not end the process, and the waiter then
    // calls Stop() after Run() has returned.
    const bool ok = service->Run();
    // Wakes the waiter when serving ended without a signal.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    std::cerr << "vardane-service: stopped\n";
    return ok ? 0 : 1;
}

}  // namespace

// Works in three steps: CLI11 checks the command line against Declare(), the parsed result is
// flattened into words and options, and the command's function gets both and returns the exit
// status.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << HelpText();
        return 2;
    }
    // Words that start with a dash pass on to the parser, so --help and --version work without a
    // command. An empty first argument is refused too: args[0][0] is then the terminating null,
    // not a dash.
    if (args[0] != "serve" && args[0] != "user" && args[0] != "share" && args[0][0] != '-')
        return Usage("unknown command " + args[0]);
    CLI::App app{kDescription, "vardane-service"};
    Declare(app);
    // CLI11 throws for help and version too, and those types derive from ParseError, so the
    // ParseError handler has to stay last; placed first, it would turn --help into a usage error
    // with status 2.
    try {
        // CLI11 takes this vector in reverse order, last argument first: serve --db x is passed as
        // x, --db, serve.
        app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForAllHelp&) {
        std::cout << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::CallForHelp&) {
        // CLI11 delegates to the command parsed so far, so user add --help prints the help of add.
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return 0;
    } catch (const CLI::ParseError& e) {
        return Usage(ParseErrorText(app, e));
    }
    // The words of the chosen command after its name ("add", "NAME"), its
    // options with their values, and its flags among the words.
    std::vector<std::string> words;
    std::map<std::string, std::string> options;
    const CLI::App* chosen = app.get_subcommands().front();
    const std::string command = chosen->get_name();
    // Walks from the chosen command down to its subcommand, whose name is pushed before its
    // operands: user add bob --db f.db gives the words add and bob and the option --db with f.db.
    // The flag --allow-plain-http of serve arrives as a word.
    for (const CLI::App* c = chosen; c != nullptr;) {
        if (c != chosen) words.push_back(c->get_name());
        for (const CLI::Option* opt : c->get_options()) {
            // get_name(false, true) joins all the names of an option with commas, so an option
            // given a short name as well would be stored as "-d,--db" and no longer be found under
            // "--db".
            if (opt->count() == 0 || opt == c->get_help_ptr()) continue;
            if (opt->get_positional())
                words.insert(words.end(), opt->results().begin(), opt->results().end());
            else if (opt->get_type_name().empty())
                words.push_back(opt->get_name(false, true));
            else
                options.emplace(opt->get_name(false, true), opt->results().front());
        }
        const auto subs = c->get_subcommands();
        c = subs.empty() ? nullptr : subs.front();
    }
    // The parser has accepted the command by now, so what is neither serve nor user is share.
    if (command == "serve") return Serve(words, options);
    if (command == "user") return UserCommand(std::move(words), options);
    return ShareCommand(words, options);
}
