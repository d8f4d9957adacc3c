// The program from outside: arguments and files in; exit status, standard output and standard error out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuillmarkKit/HistoryFile.h"
#include "tests/TestFiles.h"
#include "tests/TestServer.h"
#include "tests/TestSigner.h"

extern char** environ;

namespace quillmark {
namespace {

using JSON = nlohmann::json;
namespace fs = std::filesystem;
using test::contents;

constexpr std::string_view plain = "From: a@example.org\r\nSubject: x\r\n\r\nbody\r\n";

/// A folder for one test, with a message and answers that say that no name exists.
struct Folder : test::TemporaryFolder {
    const std::string mail = write("a.eml", plain), dns = write("dns.json", R"({"answers":{}})");
};

struct Ended {
    int status = 0;  ///< exit status, or 1000 and the signal that ended it
    std::string output = {}, problems = {};
};

/// A running program; `input` is a file for its standard input.
pid_t started(const std::vector<std::string>& arguments, const std::string& output,
              const std::string& problems, const std::string& input = "/dev/null") {
    std::vector<std::string> words = {QUILLMARK_PROGRAM};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, problems.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A shell's background job ignores SIGINT, which the program would inherit and honour.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t byDefault;
    sigemptyset(&byDefault);
    sigaddset(&byDefault, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &byDefault);
    // Of its own session, whose terminal is its standard input, if that is one, and not the tests'.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
    pid_t child = 0;
    EXPECT_EQ(posix_spawn(&child, QUILLMARK_PROGRAM, &files, &attributes, argv.data(), environ), 0);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return child;
}

int ended(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

Ended run(const std::vector<std::string>& arguments, const std::string& input = "/dev/null") {
    const Folder folder;
    Ended run;
    run.status = ended(started(arguments, folder / "out", folder / "err", input));
    run.output = contents(folder / "out");
    run.problems = contents(folder / "err");
    return run;
}

/// A file with the answer for the key of `test::signedMessage`.
std::string answersFile(const Folder& folder, const std::string& name, const std::string& record) {
    const JSON table = {{"key._domainkey.example.org|TXT", {record}}};
    return folder.write(name, JSON{{"answers", table}}.dump());
}

std::vector<JSON> reports(const std::string& output) {
    std::vector<JSON> list;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) list.push_back(JSON::parse(line));
    return list;
}

/// A folder for the user's data, too, and the program that uses it.
struct UserData : Folder {
    const std::string history = *this / "Quillmark/history.json";
    UserData() { setenv("XDG_DATA_HOME", (*this / "").c_str(), 1); }
    ~UserData() { unsetenv("XDG_DATA_HOME"); }
};

/// A terminal, seen from the side of whoever sits at it.
class Terminal {
public:
    Terminal() {
        EXPECT_TRUE(m_descriptor >= 0 && grantpt(m_descriptor) == 0 && unlockpt(m_descriptor) == 0);
        name = ptsname(m_descriptor);
    }
    ~Terminal() { close(m_descriptor); }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    std::string name;
    int descriptor() const { return m_descriptor; }

    /// Keeps what is typed until it is read.
    void type(const std::string& bytes) {
        m_kept = std::make_unique<std::ifstream>(name);
        EXPECT_EQ(write(m_descriptor, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int m_descriptor = posix_openpt(O_RDWR | O_NOCTTY);
    std::unique_ptr<std::ifstream> m_kept = {};
};

const fs::path samples = QUILLMARK_SAMPLES;
const bool isEnglish = setenv("LC_ALL", "C", 1) == 0;  // whatever the language of who runs the tests

using Words = std::vector<std::string>;

/// The command line is refused in one line, and nothing is done.
void expectRefusal(const Words& arguments, int status) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const Ended result = run(arguments);
    EXPECT_EQ(result.status, status) << result.problems;
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(std::ranges::count(result.problems, '\n'), 1) << result.problems;
}

TEST(CommandLine, samplesGiveTheirExpectedReports) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(samples)) {
        if (entry.path().extension() != ".eml") continue;
        SCOPED_TRACE(entry.path().filename());
        ++count;
        fs::path base = entry.path();
        base.replace_extension();
        const auto output = [&](std::vector<std::string> options) {
            options.insert(options.begin(), "check");
            options.insert(options.end(), {"--dns", base.string() + ".dns.json", entry.path().string()});
            const Ended checked = run(options);
            EXPECT_EQ(checked.status, 0);
            EXPECT_EQ(checked.problems, "");
            return checked.output;
        };
        auto report = reports(output({"--json"}));
        ASSERT_EQ(report.size(), 1u);
        report[0].erase("id");
        report[0].erase("path");
        EXPECT_EQ(report[0], JSON::parse(contents(base.string() + ".report.json"))) << report[0].dump(4);
        setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
        EXPECT_EQ(output({}), contents(base.string() + ".report.txt"));
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        EXPECT_EQ(output({}), contents(base.string() + ".report.de.txt"));
        setenv("LC_ALL", "C", 1);
        unsetenv("TZ");
    }
    EXPECT_GE(count, 10u);
}

/// No time is shown with a zone that it isn't in.
TEST(CommandLine, timeZonesThatNobodyKnows) {
    const std::string base = (fs::path(samples) / "forged").string();
    for (const char* zone : {"Europe/Berln", "<[OK]>-1", ":/etc/passwd", "UTC0"}) {
        setenv("TZ", zone, 1);
        EXPECT_TRUE(run({"check", "--dns", base + ".dns.json", base + ".eml"})
                        .output.starts_with("Quillmark report\nChecked: 21 Nov 2026 at 10:00 UTC\n"))
            << zone;
    }
    unsetenv("TZ");
}

/// With this configuration the openssl program itself refuses SHA-1.
TEST(CommandLine, noPolicyOfTheMachineChangesAVerdict) {
    const Folder folder;
    const std::string policy = folder.write("openssl.cnf",
                                            "openssl_conf = all\n[all]\nalg_section = algorithms\n"
                                            "[algorithms]\ndefault_properties = fips=yes\n");
    test::rsaKey();  // before this process minds the policy
    setenv("OPENSSL_CONF", policy.c_str(), 1);
    using enum SignatureAlgorithm;
    for (const auto algorithm : {rsaSHA256, rsaSHA1, ed25519SHA256}) {
        const auto& key = algorithm == ed25519SHA256 ? test::ed25519Key() : test::rsaKey();
        const std::string dns = answersFile(folder, "key.json", test::keyRecord(key));
        const std::string mail =
            folder.write("mail", test::signedMessage(plain, {.algorithm = algorithm}, key));
        const Ended checked = run({"check", "--json", "--dns", dns, mail});
        EXPECT_EQ(reports(checked.output).at(0)["verdict"]["kind"], "verified") << checked.output;
    }
    unsetenv("OPENSSL_CONF");
}

TEST(CommandLine, usage) {
    const Folder folder;
    const std::string& mail = folder.mail;
    for (const Words& arguments :
         std::vector<Words>{{"--version"}, {"--help"}, {"check", "--help"}, {"help"}, {"help", "sign"}}) {
        const Ended result = run(arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.problems, "");
        EXPECT_NE(result.output, "");
    }
    EXPECT_TRUE(run({}).problems.starts_with("Usage: quillmark COMMAND"));
    EXPECT_EQ(run({"help", "sign"}).output, run({"sign", "--help"}).output);
    const std::string dates = folder.write("dates.json", R"({"example.org":"soon"})");
    for (const Words& arguments : std::vector<Words>{{"check", "--nonsense", mail},
                                                     {"check", "-", "-"},
                                                     {"check", mail, "--at", "yesterday"},
                                                     {"check", mail, "--dns"},
                                                     {"check", mail, "--registrations", dates}})
        expectRefusal(arguments, 2);
    expectRefusal({"check", "++"}, 1);
    // Who mistypes something is told what it could be.
    const std::pair<Words, std::string> mistakes[] = {
        {{"chek", mail}, "there is no command “chek”; did you mean check? (see quillmark --help)"},
        {{mail},
         "“" + mail + "” is no command; to check it: quillmark check " + mail + " (see quillmark --help)"},
        {{"check", "--jsn"}, "there is no option “--jsn”; did you mean --json? (see quillmark check --help)"},
        {{"check", mail, "--fail=bad"}, "there is no option “--fail=bad” (see quillmark check --help)"},
        {{"version"}, "there is no command “version”; did you mean --version? (see quillmark --help)"},
        {{"-x"}, "there is no option “-x” (see quillmark --help)"},
        {{"history", "lsit"},
         "there is no command “lsit”; did you mean list? (see quillmark history --help)"},
        {{"history"},
         "what shall be done? One of list, show, remove, clear, recover (see quillmark history --help)"},
        {{"history", "show"}, "ID is required: Its ID (see quillmark history show --help)"},
        {{"check", "--jobs", "0", mail},
         "--jobs takes a number from 1 to 256, not “0” (see quillmark check --help)"},
    };
    for (const auto& [arguments, problem] : mistakes)
        EXPECT_EQ(run(arguments).problems, "quillmark: " + problem + "\n");
    const std::pair<Words, std::string> german[] = {
        {{"chek"}, "es gibt keinen Befehl „chek“; meinten Sie check? (siehe quillmark --help)"},
        {{"sign"}, "--domain fehlt (siehe quillmark sign --help)"},
        {{"check"}, "DATEI fehlt: "},
        {{"check", mail, "--dns"}, "--dns braucht einen Wert (siehe quillmark check --help)"},
        {{"check", mail, "--length=-1"}, "es gibt keine Option „--length=-1“"},
        {{"check", mail, "--fail-on", "x"},
         "--fail-on nimmt eines von diesen: caution,unknown,bad; nicht „x“ ("},
        {{"check", "-", "-"}, "die Standardeingabe (-) kann nur einmal gelesen werden"},
        {{"check", mail, "--csv", mail}, "„" + mail + "“ kann nicht geschrieben werden: es gibt sie schon"},
        {{"check", mail, "--jobs", "1", "--jobs", "2"}, "--jobs steht 2 Mal da, darf aber höchstens 1 Mal"},
    };
    setenv("LC_ALL", "de_DE.UTF-8", 1);
    for (const auto& [arguments, problem] : german) {
        const std::string line = run(arguments).problems;
        EXPECT_TRUE(line.starts_with("quillmark: " + problem)) << line;
    }
    EXPECT_TRUE(
        run({"keygen", "--help"}).output.starts_with("Aufruf: quillmark keygen --out SCHLÜSSEL [OPTIONEN]"));
    setenv("LC_ALL", "C", 1);
    // An answers file that cannot be used is named, and the place of its fault.
    const std::pair<std::string, std::string> files[] = {
        {folder / "missing", "No such file or directory"},
        {folder / ".", "Is a directory"},
        {folder.write("bad.json", "{"), "this is no JSON"},
        {folder.write("list.json", "[]"), "expected a JSON object"},
        {folder.write("key.json", R"({"answers":{"x":[]}})"),
         "answers[\"x\"]: expected a name and a type, such as example.org|TXT"},
        {folder.write("value.json", R"({"answers":{"x|A":5}})"),
         "answers[\"x|A\"]: expected a list of texts, \"noData\" or \"nxdomain\""},
        {folder.write("at.json", R"({"answers":{},"at":"now"})"),
         "at: expected a time such as 2026-11-21T10:00:00Z"},
        {folder.write("error.json", R"({"answers":{},"errors":{"a|":"x"}})"),
         "errors[\"a|\"]: expected the type TXT, MX, A or AAAA"},
        {folder.write("deep.json", std::string(1000, '[')), "nested too deep"},
    };
    for (const auto& [file, fault] : files) {
        EXPECT_EQ(run({"check", mail, "--dns", file}).problems,
                  "quillmark: “" + file + "” can’t be used: " + fault + "\n");
    }
    EXPECT_EQ(run({"check", mail, "--dns=[a,b]"}).problems,  // one file, not two
              "quillmark: “[a,b]” can’t be used: No such file or directory\n");
    EXPECT_EQ(run({"check", mail, "--dns", "[a,b]"}).problems,
              "quillmark: “[a,b]” can’t be used: No such file or directory\n");
}

TEST(CommandLine, inputsThatCannotBeRead) {
    const Folder folder;
    const std::string good = folder.write("[good]", plain), odd = folder.write("odd\nname\x1B", "no mail"),
                      empty = folder.write("empty", ""), large = folder.write("large", "");
    fs::resize_file(large, 50'000'001);
    const Ended result = run({"check", "--json", "--dns", folder.dns, good, folder / "missing", odd, large,
                              "/dev/zero", "--", good, folder.write("-x", plain)});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.problems,
              "quillmark: “" + (folder / "missing") + "” couldn’t be read: No such file or directory\n" +
                  "quillmark: “" + (folder / "odd name\uFFFD") + "” doesn’t look like an email: no From, " +
                  "Received or DKIM-Signature header was found.\n" + "quillmark: “" + (folder / "large") +
                  "” is larger than 50 MB, too large for a single email.\n" +
                  "quillmark: “/dev/zero” is larger than 50 MB, too large for a single email.\n");
    const auto list = reports(result.output);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]["fileName"], "[good]");
    EXPECT_NE(list[0]["id"], list[1]["id"]);

    fs::create_directories(folder / "Mail/.hidden");
    EXPECT_EQ(run({"check", "--dns", folder.dns, folder / "Mail"}).problems,
              "quillmark: No email was found in “" + (folder / "Mail") + "”.\n");

    const Ended pasted = run({"check", "--dns", folder.dns, "-"}, empty);
    EXPECT_EQ(pasted.status, 1);
    EXPECT_TRUE(pasted.problems.starts_with("quillmark: That doesn’t look like an email")) << pasted.problems;
}

TEST(CommandLine, standardInputAndPasted) {
    const Folder folder;
    const std::string& dns = folder.dns;
    const std::string paste = folder.write("paste", " \r\n\r\n  From: a@example.org\r\n\r\n \r\n");
    const Ended pasted = run({"check", "--json", "--pasted", "--dns", dns, paste});
    ASSERT_EQ(pasted.status, 0) << pasted.problems;
    const auto report = reports(pasted.output).at(0);
    EXPECT_EQ(report["fileName"], "paste");
    EXPECT_EQ(report["headersOnly"], true);
    EXPECT_TRUE(run({"check", "--pasted", "--dns", dns, folder / "none"})
                    .problems.starts_with("quillmark: “" + (folder / "none")));
    EXPECT_EQ(run({"check", "--dns", dns, "-"}, paste).status, 1);  // no mail without --pasted
    EXPECT_EQ(run({"check", "--dns", dns, "-"}, folder.mail).status, 0);
    // Nobody can be asked what stands before the source: it is taken as it is, and that is said.
    const std::string both = "From: b@example.net\n\nReceived: x\n" + std::string(plain);
    const Ended unclear = run({"check", "--json", "--pasted", "--dns", dns, folder.write("both", both)});
    EXPECT_EQ(unclear.status, 0);
    EXPECT_EQ(reports(unclear.output).at(0)["summary"]["from"][0]["address"], "b@example.net");
    EXPECT_TRUE(unclear.problems.starts_with("quillmark: In “" + (folder / "both") + "” lines stand before"))
        << unclear.problems;
}

/// A mailbox of three, the second with another message attached: a file, a pipe and a folder give the same.
struct Mailbox {
    Mailbox() {
        std::string good =
            test::signedMessage("From: a@example.org\nSubject: =1\n\nDear all\n", {}, test::ed25519Key());
        std::erase(good, '\r');
        const std::string broken = test::replaced(good, "Dear", "Mean");
        const std::string carrier =
            "From: b@example.net\nContent-Type: multipart/mixed; boundary=b\n\n--b\n\n--b\n"
            "Content-Type: message/rfc822\n\n" +
            good + "\n--b--\n";
        const std::string separator = "From a@b Mon Jan  5 10:12:00 2026\n";
        path =
            folder.write("Inbox", separator + good + "\n" + separator + carrier + "\n" + separator + broken);
        folder.write("Mail/cur/1", good);
        folder.write("Mail/2.eml", broken);
    }
    const Folder folder = {};
    const std::string dns = answersFile(folder, "key.json", test::keyRecord(test::ed25519Key()));
    std::string path;
};

TEST(CommandLine, mailboxesAndFolders) {
    const Mailbox mail;
    using List = std::vector<std::pair<std::string, std::string>>;
    const auto checked = [&](Words arguments, const std::string& input = "/dev/null") {
        arguments.insert(arguments.begin(), {"check", "--json", "--dns", mail.dns});
        const Ended result = run(arguments, input);
        EXPECT_EQ(result.status, 0) << result.problems;
        List list;
        for (const JSON& report : reports(result.output)) {
            list.emplace_back(report.value("fileName", "-"), report["verdict"]["kind"]);
            EXPECT_EQ(report.value("path", ""), input == mail.path ? "" : mail.folder / list.back().first);
        }
        return list;
    };
    const List inbox = {{"Inbox, message 1", "verified"},
                        {"Inbox, message 2", "cannotProve"},
                        {"Inbox, message 2, attached message 1", "verified"},
                        {"Inbox, message 3", "signatureBroken"}};
    EXPECT_EQ(checked({"--jobs", "1", mail.path}), inbox);
    EXPECT_EQ(checked({"--pasted", mail.path}), inbox);
    List piped = inbox;
    for (auto& [name, kind] : piped) name.erase(0, name.find("message"));
    EXPECT_EQ(checked({"-"}, mail.path), piped);
    List all = {{"Mail/2.eml", "signatureBroken"}, {"Mail/cur/1", "verified"}};
    all.insert(all.end(), inbox.begin(), inbox.end());
    EXPECT_EQ(checked({mail.folder / "Mail/", mail.path}), all);
    EXPECT_EQ(checked({"--only", "bad", mail.path}), (List{inbox[1], inbox[3]}));
    EXPECT_EQ(checked({"--only", "good,unknown", mail.path}), (List{inbox[0], inbox[2]}));
}

TEST(CommandLine, tablesOfManyMessages) {
    const Mailbox mail;
    const std::string csv = mail.folder / "table.csv", good = mail.folder / "Mail/cur", &all = mail.path;
    const auto result = [&](Words arguments) {
        arguments.insert(arguments.begin(), {"check", "--dns", mail.dns});
        return run(arguments);
    };
    const Ended summary = result({"--summary", "--csv", csv, "--only", "good", all, mail.folder / "missing"});
    EXPECT_EQ(summary.status, 1);
    EXPECT_TRUE(summary.output.starts_with("Verdicts\n")) << summary.output;
    EXPECT_NE(summary.output.find("        4  in all\n"), std::string::npos);
    EXPECT_NE(summary.output.find("        1  not checked"), std::string::npos);
    const std::string table = contents(csv);
    EXPECT_EQ(std::ranges::count(table, '\n'), 3) << table;
    EXPECT_NE(table.find("\"Inbox, message 2, attached message 1\""), std::string::npos) << table;
    EXPECT_EQ(fs::status(csv).permissions(), fs::perms{0600});

    EXPECT_EQ(result({"--csv", csv, all}).problems,
              "quillmark: “" + csv + "” can’t be written: it is there already\n");
    EXPECT_EQ(contents(csv), table);
    for (const std::string output : {"-", "/dev/stdout"})
        EXPECT_EQ(result({"--csv", output, "--only", "good", all}).output.substr(0, 45), table.substr(0, 45));
    EXPECT_TRUE(JSON::accept(result({"--record", "-", all}).output));
    // Signed, and yet full of warning signs.
    const std::string phish = samples / "look-alike";
    const Ended cautions = run({"check", "--json", "--only", "caution", "--fail-on", "caution", "--dns",
                                phish + ".dns.json", phish + ".eml"});
    EXPECT_EQ(cautions.status, 3);
    EXPECT_EQ(reports(cautions.output).at(0)["verdict"]["tone"], "good");
    const struct {
        Words arguments;
        int status;
    } rows[] = {
        {{"--fail-on", "bad", all}, 3},
        {{"--fail-on", "caution", good}, 0},
        {{"--fail-on", "bad", all, "missing"}, 3},
        {{"--fail-on", "bad", good, "missing"}, 1},
        {{"--fail-on", "good", good}, 2},
        {{"--only", "worse", good}, 2},
        {{"--jobs", "0x", good}, 2},
        {{"--jobs", "1000", good}, 2},
        {{"--summary", "--json", good}, 2},
        {{"--csv", "-", "--json", good}, 2},
        {{"--csv", mail.folder / "missing/x", good}, 2},
    };
    for (const auto& row : rows)
        EXPECT_EQ(result(row.arguments).status, row.status) << testing::PrintToString(row.arguments);
}

TEST(CommandLine, stoppedInTheMiddleOfAMailbox) {
    const Mailbox mail;
    const std::string fifo = mail.folder / "fifo", csv = mail.folder / "table.csv";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t child = started({"check", "--json", "--csv", csv, "--dns", mail.dns, mail.path, fifo},
                                mail.folder / "out", mail.folder / "err");
    while (reports(contents(mail.folder / "out")).size() < 4)  // all of the mailbox
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    kill(child, SIGTERM);
    EXPECT_EQ(ended(child), 143);
    EXPECT_EQ(contents(mail.folder / "err"), "quillmark: Stopped after 3 messages.\n");
    EXPECT_EQ(std::ranges::count(contents(csv), '\n'), 5);
}

TEST(CommandLine, registrationsAndTime) {
    const Folder folder;
    const std::string dns = folder.write("at.json", R"({"answers":{},"at":"2026-11-21T10:00:00Z"})");
    const struct {
        std::string dates, status;
        Words options = {};
    } rows[] = {
        {R"({"Example.ORG":"2024-05-01T00:00:00Z"})", R"({"known":{"_0":736214400}})"},
        {R"({"example.org":null})", R"({"notPublished":{}})"},
        {R"({"example.org":{"error":"closed"}})", R"({"unavailable":{"_0":"closed"}})"},
        {"{}", R"({"unavailable":{"_0":"not in the test registry"}})"},
        {R"({"answers":{},"registrations":{"example.org":null}})", R"({"notPublished":{}})"},
        {R"({"example.org":null})", R"({"skipped":{}})", {"--no-domain-age"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.dates + row.status);
        Words arguments = {"check",
                           "--json",
                           "--dns",
                           dns,
                           folder.mail,
                           "--registrations",
                           folder.write("dates.json", row.dates)};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const Ended result = run(arguments);
        ASSERT_EQ(result.status, 0) << result.problems;
        const auto report = reports(result.output).at(0);
        EXPECT_EQ(report["domainAge"]["status"], JSON::parse(row.status));
        EXPECT_EQ(report["checkedAt"], 816948000);
    }
    const Ended later = run({"check", "--json", "--dns", dns, folder.mail, "--at", "2026-11-21T10:00:01Z"});
    EXPECT_EQ(reports(later.output).at(0)["checkedAt"], 816948001);
}

TEST(CommandLine, records) {
    const Folder folder;
    const std::string& mail = folder.mail;
    const std::string other = folder.write("none", "no mail"), record = folder / "record.json";
    const std::string dns = folder.write("some.json", R"({"answers":{"_dmarc.example.org|TXT":["v=DMARC1"]},
                                                          "errors":{"example.org|TXT":"timed out"},
                                                          "registrations":{"example.org":null}})");
    const auto withoutIdentity = [](const Ended& result) {
        auto report = reports(result.output).at(0);
        report.erase("id");
        return report;
    };
    const Ended live = run({"check", "--json", "--dns", dns, "--record", record, mail, other});
    EXPECT_EQ(live.status, 1);  // for the other
    EXPECT_EQ(fs::status(record).permissions(), fs::perms{0600});
    const Ended again = run({"check", "--json", "--dns", record, mail});
    EXPECT_EQ(withoutIdentity(again), withoutIdentity(live));
    const auto written = JSON::parse(contents(record));
    const std::string digest = "0ef0e312d75a1571a6bfb9048ee7cb280e8dd3729de55df9d5d88af617f0681f";
    EXPECT_EQ(written["messages"], (JSON{{digest, {{"files", {"a.eml"}}}}}));
    EXPECT_EQ(written["registrations"], (JSON{{"example.org", nullptr}}));
    for (const std::string& taken : {record, folder / "missing/record", std::string()})
        expectRefusal({"check", "--dns", dns, "--record", taken, mail}, 2);
}

TEST(CommandLine, asksARegistryByDefault) {
    const Folder folder;
    // Nobody listens at the proxy's port: what would be asked fails, and says so in the report.
    const std::string proxy = "http://127.0.0.1:" + std::to_string(test::unusedPort());
    setenv("https_proxy", proxy.c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    const auto age = [&](Words options) {
        options.insert(options.begin(), {"check", "--json", folder.mail});
        return reports(run(options).output).at(0)["domainAge"]["status"];
    };
    const JSON skipped = {{"skipped", JSON::object()}};
    const auto unavailable = [](const char* why) { return JSON{{"unavailable", {{"_0", why}}}}; };
    EXPECT_EQ(age({}), unavailable("the IANA RDAP list couldn't be read"));
    folder.write("cache/quillmark/rdap-dns.json",
                 R"({"services":[[["org"],["https://registry.example/"]]]})");
    EXPECT_EQ(age({}), unavailable("proxy not found"));
    EXPECT_EQ(age({"--no-domain-age"}), skipped);
    EXPECT_EQ(age({"--dns", folder.dns}), skipped);
    // With nobody to ask, a longer run says so once, and each message has one report all the same.
    Words many = {"check", "--json", "--no-domain-age", "--jobs", "1"};
    many.insert(many.end(), 8, folder.mail);
    const Ended run8 = run(many);
    EXPECT_EQ(reports(run8.output).size(), 8u);
    EXPECT_EQ(run8.problems.find("No DNS service answers"), run8.problems.rfind("No DNS service answers"));
    EXPECT_NE(run8.problems.find("No DNS service answers"), std::string::npos);
    unsetenv("https_proxy");
    unsetenv("XDG_CACHE_HOME");
}

TEST(CommandLine, manyFilesStayInOrder) {
    const Folder folder;
    Words arguments = {"check", "--json", "--dns", folder.dns};
    for (int i = 0; i < 100; ++i) {
        // Every tenth is large, so that it is ready late.
        const std::string body(i % 10 == 0 ? 2'000'000 : 10, 'x');
        arguments.push_back(folder.write("m" + std::to_string(i), "From: a@example.org\n\n" + body));
    }
    const auto list = reports(run(arguments).output);
    ASSERT_EQ(list.size(), 100u);
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i]["fileName"], "m" + std::to_string(i));
}

TEST(CommandLine, interruptedAndCutOff) {
    const UserData folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The program waits for somebody to write into the FIFO.
    const pid_t child = started({"check", "--dns", folder.dns, fifo}, folder / "out", folder / "err");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, SIGINT);
    EXPECT_EQ(ended(child), 130);
    EXPECT_EQ(contents(folder / "err"), "");

    // A reader that goes away after the first line ends the program; what was checked is kept.
    const std::string record = folder / "record";
    std::string files;
    for (int i = 0; i < 500; ++i) files += " " + folder.mail;
    const std::string command = std::string("set -o pipefail; ") + QUILLMARK_PROGRAM +
                                " check --json --save --record " + record + " --dns " + folder.dns + files +
                                " 2>" + (folder / "err") + " | head -n 1 >/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(("bash -c '" + command + "'").c_str())), 141);
    EXPECT_TRUE(contents(folder / "err").starts_with("quillmark: Stopped after "));
    EXPECT_FALSE(HistoryFile{folder.history}.load({}).reports.empty());
    EXPECT_TRUE(JSON::accept(contents(record)));

    const pid_t full = started({"check", "--dns", folder.dns, folder.mail}, "/dev/full", folder / "err");
    EXPECT_EQ(ended(full), 1);
    EXPECT_EQ(contents(folder / "err"),
              "quillmark: The reports couldn’t be written: No space left on device\n");
    // What can't be written is known before anything is checked. (The thread sanitizer begins with a file of
    // its own, and such a limit ends it there.)
    if (std::getenv("TSAN_OPTIONS")) return;
    for (const std::string option : {"--csv", "--record"}) {
        const std::string limited = "ulimit -f 0; " + std::string(QUILLMARK_PROGRAM) + " check --dns " +
                                    folder.dns + " " + option + " " + (folder / "new") + " " + fifo +
                                    " 2>&1 | grep -q \"can’t be written: File too large\"";
        EXPECT_EQ(std::system(("bash -c '" + limited + "'").c_str()), 0) << option;
    }
}

/// Colours unless they are unwanted, a line of progress that is no wider than the terminal, and a word to who
/// is waited for.
TEST(CommandLine, onATerminal) {
    const Folder folder;
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    setenv("TERM", "xterm", 1);
    for (const std::string unwanted : {"", "1"}) {
        setenv("NO_COLOR", unwanted.c_str(), 1);
        const Terminal terminal;
        const winsize size{.ws_row = 24, .ws_col = 9, .ws_xpixel = 0, .ws_ypixel = 0};
        ASSERT_EQ(ioctl(terminal.descriptor(), TIOCSWINSZ, &size), 0);
        const pid_t child = started({"check", "--dns", folder.dns, fifo}, terminal.name, terminal.name);
        auto shown = std::async(std::launch::async, [&terminal] {
            std::string all(1 << 16, '\0');
            std::size_t count = 0;
            while (const auto more = read(terminal.descriptor(), all.data() + count, all.size() - count)) {
                if (more < 0) break;  // nobody has it open any more
                count += static_cast<std::size_t>(more);
            }
            return all.substr(0, count);
        });
        std::ofstream mailbox(fifo);
        const std::string separator = "From a@b Mon Jan  5 10:12:00 2026\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // before that there is no progress
        mailbox << separator << plain << "\n" << separator << plain;
        mailbox.close();
        EXPECT_EQ(ended(child), 0);
        const std::string text = shown.get();
        EXPECT_NE(text.find("Checking\r\x1B[K"), std::string::npos) << text;  // while nothing is done yet
        EXPECT_EQ(text.find("\x1B[1;") == std::string::npos, !unwanted.empty()) << text;
    }
    unsetenv("NO_COLOR");
    unsetenv("TERM");
    Terminal terminal;
    terminal.type(std::string("From: a@example.org\n\nbody\n\x04"));
    const Ended pasted = run({"check", "--pasted", "--dns", folder.dns, "-"}, terminal.name);
    EXPECT_EQ(pasted.status, 0);
    EXPECT_TRUE(pasted.problems.starts_with("quillmark: Paste the message’s source")) << pasted.problems;
}

TEST(CommandLine, noFileStandsInForAClosedStream) {
    const Folder folder;
    fs::resize_file(folder.mail, 20'000'000);  // it is read for as long as standard input is
    const auto inShell = [&](const std::string& arguments) {
        const std::string command = std::string(QUILLMARK_PROGRAM) + " check --json --dns " + folder.dns +
                                    " " + folder.mail + arguments + " 2>" + (folder / "err");
        const int status = std::system(command.c_str());
        return Ended{WEXITSTATUS(status), contents(folder / "out"), contents(folder / "err")};
    };
    const Ended input = inShell(" - <&- >" + (folder / "out"));
    EXPECT_EQ(input.status, 1);
    EXPECT_EQ(input.problems, "quillmark: The input couldn’t be read: Bad file descriptor\n");
    EXPECT_EQ(reports(input.output).size(), 1u);
    const Ended output = inShell(" >&-");
    EXPECT_EQ(output.status, 1);
    EXPECT_EQ(output.problems, "quillmark: The reports couldn’t be written: Bad file descriptor\n");
}

TEST(CommandLine, nothingInAMessageReachesTheTerminalRaw) {
    const Folder folder;
    const std::string mail =
        folder.write("a\x1B.eml",
                     "From: \"=?utf-8?Q?Bank=1B[2J=0A[OK]?=\" <a@b\u202E>\r\n"
                     "Subject: =?utf-8?Q?x=0A[OK]_Signed_by_bank.example=C2=9B?=\r\n"
                     "DKIM-Signature: v=1; a=\x1B; b=; bh=; d=x\x07; h=from; s=\u2028\r\n\r\n");
    for (const std::string format : {"--json", "--no-domain-age"}) {
        const Ended result = run({"check", format, "--dns", folder.dns, mail});
        ASSERT_EQ(result.status, 0);
        for (const std::string_view harm : {"\x1B", "\x07", "\u009B", "\u202E", "\u2028", "\n[OK]"})
            EXPECT_EQ(result.output.find(harm), std::string::npos) << format;
    }
}

TEST(CommandLine, makesKeysAndSigns) {
    const Folder folder;
    const std::string preface = "From somebody Sat Nov 21 10:00:00 2026\r\n";
    const std::string body = "caf\xE9 \t x\r\n\r\n\r\n";
    const std::string head = "From: \xFF <a@example.org>\r\nSubject: a\r\n\tb\r\nTo : c@example.com\r\n\r\n";
    std::string withLF = preface + head + body;
    std::erase(withLF, '\r');
    const std::string mail = folder.write("lf.eml", withLF);
    for (const std::string type : {"rsa", "ed25519"}) {
        SCOPED_TRACE(type);
        const std::string key = folder / (type + ".pem");
        const Ended made = run({"keygen", "--type", type, "--out", key});
        ASSERT_EQ(made.status, 0) << made.problems;
        EXPECT_EQ(fs::status(key).permissions(), fs::perms{0600});
        const std::string start = "Name:  SELECTOR._domainkey.DOMAIN\nValue: ";
        ASSERT_TRUE(made.output.starts_with(start + "v=DKIM1; k=" + type + "; p="));
        const std::string dns = answersFile(
            folder, "key.json", made.output.substr(start.size(), made.output.size() - start.size() - 1));
        expectRefusal({"keygen", "--type", type, "--out", key}, 1);  // the file is there
        EXPECT_EQ(run({"record", key}).output, made.output);

        const auto command = [&](Words words, const std::string& input) {
            words.insert(words.end(), {"--domain", "example.org", "--selector", "key", "--key", key, "--time",
                                       "2026-11-21T10:00:00Z", "-"});
            const Ended result = run(words, input);
            EXPECT_EQ(result.status, 0) << result.problems;
            return result.output;
        };
        const std::string signedMail = command({"sign", "--canon", "simple/relaxed", "--length", "4"}, mail);
        EXPECT_TRUE(signedMail.starts_with(preface + "DKIM-Signature: v=1; a=" + type +
                                           "-sha256; c=simple/relaxed; d=example.org; s=key; t=1795255200; "
                                           "l=4; h=From:From:Reply-To:Subject:Subject:Date:To:To:Cc; bh="));
        EXPECT_TRUE(signedMail.ends_with("\r\n" + head + body));
        EXPECT_EQ(std::ranges::count(signedMail, '\n'), std::ranges::count(withLF, '\n') + 1);
        const std::string once =
            command({"seal", "--results", "mx.example; none"}, folder.write("signed.eml", signedMail));
        const std::string twice = command({"seal", "--results", "mx.example; arc=pass", "--chain", "pass"},
                                          folder.write("once.eml", once));
        EXPECT_TRUE(twice.starts_with(preface + "ARC-Seal: i=2; "));
        const auto report =
            reports(run({"check", "--json", "--dns", dns, folder.write("twice.eml", twice)}).output).at(0);
        EXPECT_EQ(report["dkim"].at(0)["status"], JSON::parse(R"({"pass":{}})"));
        EXPECT_EQ(report["arc"]["status"], JSON::parse(R"({"pass":{}})"));
    }
    // Fields alone get the empty line that says that there is no more.
    const std::string fields = folder.write("fields.eml", "From: a@example.org");
    const std::string key = folder.write("pkcs1.pem", test::rsaKey().pem(test::PrivateKey::PEM::traditional));
    const Ended alone = run({"sign", "--domain", "a.example", "--selector", "k", "--key", key, fields});
    EXPECT_TRUE(alone.output.ends_with("\r\nFrom: a@example.org\r\n\r\n")) << alone.problems;
    EXPECT_NE(alone.output.find("; s=k; t=1"), std::string::npos) << alone.output;
    EXPECT_TRUE(alone.problems.starts_with("quillmark: Others can read “" + key)) << alone.problems;

    const Ended made = run({"keygen", "--type", "ed25519", "--out", "-"});
    EXPECT_TRUE(made.output.starts_with("-----BEGIN PRIVATE KEY-----")) << made.problems;
    EXPECT_TRUE(
        run({"record", "-"}, folder.write("key", made.output)).output.starts_with("Name:  SELECTOR."));
    EXPECT_EQ(run({"keygen", "--type", "ed25519", "--out", "/dev/null"}).status, 0);  // takes it as it comes
    EXPECT_EQ(run({"record", "--passphrase-file", "-", "-"}, folder / "key").status, 2);
    const std::string kept = folder / "kept.pem";
    expectRefusal({"keygen", "--type", "ed25519", "--out", "/dev/full"}, 1);
    EXPECT_EQ(ended(started({"keygen", "--out", kept}, "/dev/full", folder / "err")), 1);
    EXPECT_NE(contents(folder / "err").find("The key is in “" + kept + "”"), std::string::npos);
    EXPECT_EQ(run({"record", kept}).status, 0);

    const std::string locked = folder.write("locked", test::rsaKey().pem(test::PrivateKey::PEM::encrypted)),
                      record = "Value: " + test::keyRecord(test::rsaKey());
    const Ended opened = run({"record", "--passphrase-file", folder.write("word", "password\n"), locked});
    EXPECT_NE(opened.output.find(record), std::string::npos) << opened.problems;
    EXPECT_EQ(run({"record", "--passphrase-file", key, locked}).status, 2);
    Terminal terminal;
    terminal.type("password\n");
    EXPECT_NE(run({"record", locked}, terminal.name).output.find(record), std::string::npos);
}

TEST(CommandLine, refusesToSign) {
    const Folder folder;
    using PEM = test::PrivateKey::PEM;
    const std::string key = folder.write("key", test::ed25519Key().pem(PEM::pkcs8)),
                      locked = folder.write("locked", test::rsaKey().pem(PEM::encrypted)),
                      cut =
                          folder.write("cut.eml", "From: a@example.org\r\nno field\r\n" + std::string(plain));
    fs::permissions(key, fs::perms{0600});
    std::string longName = "k";
    for (int i = 0; i < 120; ++i) longName += ".a";
    // The last words take the place of those that are right.
    const auto with = [&](const char* command, const std::string& option, const std::string& value) {
        Words words = {command};
        for (const auto& [name, right] : {std::pair<std::string, std::string>{"--domain", "a.example"},
                                          {"--selector", "k"},
                                          {"--key", key}}) {
            if (name != option) words.insert(words.end(), {name, right});
        }
        words.push_back(option == "FILE" ? value : folder.mail);
        if (!option.empty() && option != "FILE") words.insert(words.end(), {option, value});
        return words;
    };
    for (const auto& [option, value] :
         std::vector<std::pair<std::string, std::string>>{{"--domain", "a.example; x=y"},
                                                          {"--domain", std::string(64, 'a') + ".example"},
                                                          {"--selector", "k\r\nX: y"},
                                                          {"--selector", longName},
                                                          {"--headers", "from:to;x"},
                                                          {"--headers", "from:"},
                                                          {"--headers", "to"},
                                                          {"--canon", "relaxed/none"},
                                                          {"--length", "7"},
                                                          {"--length", "-1"},
                                                          {"--time", "yesterday"},
                                                          {"--key", folder / "missing"},
                                                          {"--key", folder.mail},
                                                          {"--key", locked}})
        expectRefusal(with("sign", option, value), 2);
    for (const std::string& file : {folder / "missing", folder.write("empty", ""), cut})
        expectRefusal(with("sign", "FILE", file), 1);
    for (const std::string head : {"Received: x\r\n", "From: a@b\r\nARC-Seal: i=51\r\n"}) {
        Words words = with("seal", "FILE", folder.write("unsealable.eml", head + "\r\n"));
        words.insert(words.end(), {"--results", "mx.example; none"});
        expectRefusal(words, 1);
    }
    expectRefusal(with("seal", "", ""), 2);
    expectRefusal(with("seal", "--results", "mx.example\nX: y"), 2);
    Words unsure = with("seal", "--results", "mx.example; none");
    unsure.insert(unsure.end(), {"--chain", "maybe"});
    expectRefusal(unsure, 2);
    expectRefusal({"keygen", "--out", folder / "new", "--bits", "512"}, 2);
    expectRefusal({"keygen", "--out", folder / "new", "--bits", "2048", "--type", "ed25519"}, 2);
    expectRefusal({"keygen", "--out", folder / "new", "--type", "dsa"}, 2);
    expectRefusal({"keygen", "--out", folder / "."}, 1);
    EXPECT_FALSE(fs::exists(folder / "new"));
}

/// The two switches of the window hold unless an option says otherwise. Nobody is asked for these names.
TEST(CommandLine, settings) {
    const UserData data;
    const std::string mail = data.write("local.eml", "From: a@x.invalid\r\nSubject: x\r\n\r\n"),
                      folder = data / "config";
    const std::string off = R"({\"checkDomainAge\":false,\"keepHistory\":false})";
    const std::string on = R"({\"checkDomainAge\":true,\"keepHistory\":true})";
    const struct {
        std::string settings;
        Words options;
        bool asks, keeps;
    } rows[] = {
        {"", {}, true, false},
        {"", {"--save", "--no-domain-age"}, false, true},
        {on, {}, true, true},
        {on, {"--no-save", "--no-domain-age"}, false, false},
        {on, {"--dns", data.dns, "--at", "2026-11-21T10:00:00Z"}, false, false},
        {off, {}, false, false},
        {off, {"--save", "--domain-age"}, true, true},
        {"{", {}, true, true},  // what can’t be read counts as the choices that hold at first
    };
    setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    fs::create_directories(fs::path(folder) / "quillmark");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.settings + testing::PrintToString(row.options));
        HistoryFile{data.history}.save({});
        data.write("config/quillmark/quillmark.conf",
                   "[x]\nsettings=1\n[General]\n" +
                       (row.settings.empty() ? "" : "settings=\"@ByteArray(" + row.settings + ")\"\n"));
        Words arguments{"check", "--json", mail};
        arguments.insert(arguments.end(), row.options.begin(), row.options.end());
        const JSON report = reports(run(arguments).output).at(0);
        EXPECT_EQ(report["domainAge"]["status"].contains("unavailable"), row.asks);
        EXPECT_EQ(!run({"history", "list"}).output.empty(), row.keeps);
    }
    const std::string pipe = folder + "/quillmark/quillmark.conf";
    fs::remove(pipe);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(run({"check", mail}).problems.starts_with("quillmark: “" + pipe + "” is ignored"));
    unsetenv("XDG_CONFIG_HOME");
    expectRefusal({"check", "--save", "--no-save", mail}, 2);
}

TEST(CommandLine, history) {
    const UserData data;
    const std::string dns = data.write("at.json", R"({"answers":{},"at":"2026-11-21T10:00:00Z"})"),
                      &mail = data.mail;
    const std::string evil =
        data.write("b.eml", "From: a@b.example\r\nSubject: =?utf-8?Q?x=0A=1B[2J=E2=80=AE?=\r\n\r\n");
    EXPECT_EQ(run({"history", "list"}).output, "");
    const Ended checked = run({"check", "--save", "--json", "--dns", dns, mail, evil, "--", mail});
    ASSERT_EQ(checked.status, 0) << checked.problems;
    EXPECT_EQ(run({"check", "--json", "--dns", dns, mail}).status, 0);  // is not saved
    Words ids;
    for (const JSON& report : reports(checked.output)) ids.push_back(report["id"]);
    const std::string line = "  2026-11-21T10:00:00Z  [X] Can’t prove who sent this  <a@";
    const std::string last = ids[2] + line + "example.org>  “x”\n";
    EXPECT_EQ(run({"history", "list"}).output, ids[0] + line + "example.org>  “x”\n" + ids[1] + line +
                                                   "b.example>  “x \uFFFD[2J‹U+202E›”\n" + last);
    std::string shown;
    for (const std::string& id : ids) shown += run({"history", "show", "--json", id.substr(0, 18)}).output;
    Words paths;
    for (JSON report : reports(checked.output)) {
        paths.push_back(report["path"]);
        report.erase("path");  // is not kept
        EXPECT_EQ(report, reports(shown).at(paths.size() - 1));
    }
    EXPECT_EQ(paths, (Words{mail, evil, mail}));
    EXPECT_EQ(run({"history", "show", ids[0]}).output, run({"check", "--dns", dns, mail}).output);

    const std::string before = contents(data.history), nobody = "00000000-0000-0000-0000-000000000000";
    expectRefusal({"history", "show", nobody}, 1);
    expectRefusal({"history", "remove", ids[0], nobody}, 1);  // then none is removed
    for (const Words& arguments : std::vector<Words>{{"history"},
                                                     {"history", "show", "x"},
                                                     {"history", "show", ""},
                                                     {"history", "show", ids[0], ids[1]},
                                                     {"history", "clear"},
                                                     {"history", "remove"}})
        expectRefusal(arguments, 2);
    EXPECT_EQ(contents(data.history), before);
    std::string lower = ids[1];
    for (char& c : lower) c = c >= 'A' && c <= 'F' ? static_cast<char>(c + 32) : c;
    EXPECT_EQ(run({"history", "remove", ids[0], lower}).status, 0);
    EXPECT_EQ(run({"history", "list"}).output, last);
    const std::string kept = contents(data.history);
    data.write("Quillmark/history.json", before + "x");
    const std::string problem = run({"history", "list"}).problems;  // ends in the command, the file in quotes
    data.write("Quillmark/history.json", kept);
    const std::string damaged =
        problem.substr(problem.find('\'') + 1, problem.size() - problem.find('\'') - 3);
    EXPECT_TRUE(run({"history", "recover", damaged})
                    .output.starts_with("2 reports were put back into your history.\n1 report of “" +
                                        damaged + "” is in your history already.\n"));
    data.write("Quillmark/" + fs::path(damaged).filename().string(), before.substr(0, before.size() / 2));
    const Ended half = run({"history", "recover", damaged});
    EXPECT_EQ(half.status, 1);
    EXPECT_NE(half.output.find("1 report couldn’t be read. It stays in “" + damaged +
                               "”.\nWhat is wrong with the file: byte "),
              std::string::npos)
        << half.output;
    EXPECT_EQ(run({"history", "clear", "--yes"}).output,
              "3 reports were removed from the history.\n“" + damaged + "” was removed.\n");
    EXPECT_FALSE(fs::exists(damaged));
    EXPECT_EQ(run({"history", "list"}).output, "");

    ProofReport one, other;
    other.id.bytes[15] = 1;
    HistoryFile{data.history}.save({1, {one, other}});
    EXPECT_EQ(run({"history", "remove", "0000"}).problems,
              "quillmark: The history has several reports whose ID begins with “0000”.\n");
    EXPECT_EQ(run({"history", "remove", other.id.text()}).status, 0);
    EXPECT_EQ(HistoryFile{data.history}.load({}).reports, std::vector{one});
    HistoryFile{data.history}.save({1, {one, other, one}});  // two with one id
    EXPECT_EQ(std::ranges::count(run({"history", "show", "--json", one.id.text()}).output, '\n'), 2);
    EXPECT_EQ(run({"history", "remove", one.id.text()}).status, 0);
    EXPECT_EQ(HistoryFile{data.history}.load({}).reports, std::vector{other});
    const FileLock held(fs::path(data.history).parent_path() / ".history.json.lock");
    const Ended refused = run({"history", "remove", other.id.text(), "--timeout", "0"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.problems.find(" (process " + std::to_string(getpid()) + ")"), std::string::npos)
        << refused.problems;
}

TEST(CommandLine, historyThatCannotBeUsed) {
    const UserData data;
    const Words save = {"check", "--save", "--dns", data.dns, data.mail};
    const std::string newer = R"({"version": 2})";
    data.write("Quillmark/history.json", newer);
    for (const auto& arguments :
         std::vector<Words>{save, {"history", "list"}, {"history", "clear", "--yes"}}) {
        const Ended result = run(arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(
            result.problems,
            "quillmark: Your history was saved by a newer version of Quillmark. Update Quillmark to open "
            "it; nothing was changed.\n");
        EXPECT_EQ(result.output.empty(), arguments != save);
    }
    EXPECT_EQ(contents(data.history), newer);

    data.write("Quillmark/history.json", "damaged");
    const Ended saved = run(save);
    EXPECT_EQ(saved.status, 0);
    EXPECT_TRUE(saved.problems.starts_with("quillmark: Your saved history couldn’t be read"))
        << saved.problems;
    EXPECT_EQ(std::ranges::count(run({"history", "list"}).output, '\n'), 1);

    fs::remove_all(data / "Quillmark");
    data.write("Quillmark", "a file in the folder's place");
    EXPECT_EQ(run(save).problems, "quillmark: Quillmark couldn’t save your history: " + (data / "Quillmark") +
                                      ": Not a directory\n");
    EXPECT_EQ(run({"history", "list"}).problems,
              "quillmark: Your history couldn’t be opened: " + data.history + ": Not a directory\n");
}

/// Ctrl-C at random moments, 50 times or as often as the environment says: the reports that were written are
/// in the history, the recording and the table, no temporary file is left over, and nobody waits.
TEST(CommandLine, interruptedAtRandomMoments) {
    const UserData data;
    const std::string recording = data / "recording.json", table = data / "table.csv";
    Words arguments = {"check", "--json", "--save", "--dns", data.dns, "--record", recording, "--csv", table};
    for (const auto& sample : {"signed", "forwarded-twice", "rfc6376"})
        arguments.insert(arguments.end(), 15, (samples / sample).string() + ".eml");
    const std::size_t each = 45;
    HistoryFile{data.history}.save({});
    const char* times = std::getenv("QUILLMARK_KILLS");
    std::mt19937 random(11);
    double range = 0.02;  // seconds; as long as a run takes on this machine
    std::size_t saved = 0, cut = 0, finished = 0;
    for (int left = times ? std::atoi(times) : 50; left > 0; --left) {
        fs::remove(recording);
        fs::remove(table);
        const pid_t child = started(arguments, data / "out", data / "err");
        std::this_thread::sleep_for(
            std::chrono::duration<double>(std::uniform_real_distribution(0.0, range)(random)));
        kill(child, SIGINT);
        const auto begin = std::chrono::steady_clock::now();
        const int status = ended(child);
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        const std::string output = contents(data / "out");
        EXPECT_TRUE(output.empty() || output.ends_with('\n'));
        const std::size_t count = reports(output).size();  // throws when one is cut
        // The signal's own end is the one before the program asks for another.
        EXPECT_TRUE(status == 0 ? count == each : status == 130 || (status == 1000 + SIGINT && count == 0))
            << status;
        const std::string problems = contents(data / "err");
        const bool isTold = problems.starts_with("quillmark: Stopped after " + std::to_string(count) + " ");
        EXPECT_TRUE(problems.empty() ? count == 0 || count == each : isTold) << count << problems;
        EXPECT_EQ(fs::exists(recording), count > 0);
        EXPECT_TRUE(count == 0 || JSON::accept(contents(recording)));
        EXPECT_EQ(std::ranges::count(contents(table), '\n'), count == 0 ? 0 : count + 1);
        const std::size_t kept = HistoryFile{data.history}.load({}).reports.size();
        EXPECT_EQ(kept, saved + count);
        for (const std::string& folder : {data / ".", data / "Quillmark"}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename();
                EXPECT_TRUE(!name.starts_with('.') || name == ".history.json.lock") << name;
            }
        }
        cut += count > 0 && status != 0;
        finished += count == each;
        range *= count == 0 ? 1.25 : status == 0 ? 0.8 : 1.0;
        saved = kept;
        if (saved > 100) {
            HistoryFile{data.history}.save({});
            saved = 0;
        }
    }
    EXPECT_TRUE(times || (cut > 0 && finished > 0)) << cut << " " << finished;
}

TEST(CommandLine, tenChangeOneHistoryAtOnce) {
    const UserData data;
    const std::string dns = data.write("dns.json", R"({"answers":{}})"), mail = data.write("a.eml", plain);
    std::vector<ProofReport> old(5);
    for (ProofReport& report : old) report.id = UUID::random();
    HistoryFile{data.history}.save({1, old});
    std::vector<pid_t> running;
    for (const ProofReport& report : old) {
        const std::string out = data / report.id.text();
        running.push_back(
            started({"check", "--json", "--save", "--dns", dns, mail, mail, mail}, out, out + "e"));
        running.push_back(started({"history", "remove", report.id.text()}, out + "r", out + "f"));
    }
    for (const pid_t each : running) EXPECT_EQ(ended(each), 0);
    std::set<std::string> expected, found;
    for (const ProofReport& report : old) {
        for (const JSON& made : reports(contents(data / report.id.text()))) expected.insert(made["id"]);
    }
    for (const ProofReport& report : HistoryFile{data.history}.load({}).reports)
        found.insert(report.id.text());
    EXPECT_EQ(expected.size(), 15u);
    EXPECT_EQ(found, expected);
}

/// On a terminal the program asks before it clears the history.
TEST(CommandLine, clearingTheHistoryIsConfirmed) {
    const UserData data;
    HistoryFile{data.history}.save({1, {ProofReport()}});
    for (const std::string answer : {"n", "", "y"}) {
        Terminal terminal;
        terminal.type(answer + "\n");
        const int status = ended(started({"history", "clear"}, data / "out", terminal.name, terminal.name));
        EXPECT_EQ(status, answer == "y" ? 0 : 1);
        EXPECT_EQ(run({"history", "list"}).output.empty(), answer == "y");
    }
}

}  // namespace
}  // namespace quillmark
