// Resolvers that a person chooses: the messages of DNS, and a real DNS server on loopback, asked in every
// way.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "QuillmarkKit/Lookups/DNSMessage.h"
#include "QuillmarkKit/Lookups/DoHResolver.h"
#include "QuillmarkKit/Lookups/Recording.h"
#include "QuillmarkKit/Lookups/SystemResolver.h"
#include "QuillmarkKit/Verifier.h"
#include "Settings/ChosenResolver.h"
#include "TestServer.h"
#include "tests/Test.h"

namespace quillmark::test {
namespace {

using namespace std::string_literals;
using enum DNSRecordType;

/// Debian's DNS server (unbound), which knows a zone of our own alone: over UDP, TCP and HTTPS.
class DNSServer {
public:
    DNSServer() {
        const Authority& authority = Authority::shared();
        std::string zone;
        const auto add = [&](const std::string& record) { zone += "  local-data: '" + record + "'\n"; };
        add("example.org. A 192.0.2.1");
        add("example.org. AAAA 2001:db8::1");
        add("example.org. MX 10 mx.example.org.");
        add("key._domainkey.example.org. TXT \"v=DKIM1; \" \"p=AB\"");
        add("host.corp. A 192.0.2.2");
        add("long.example.org. TXT" + [] {
            std::string strings;
            for (int i = 0; i < 20; ++i)
                strings += " \"" + std::string(200, static_cast<char>('a' + i)) + "\"";
            return strings;
        }());
        const std::string file = m_folder.write(
            "unbound.conf", "server:\n  chroot: ''\n  username: ''\n  pidfile: ''\n  directory: '" +
                                (m_folder / "") + "'\n  use-syslog: no\n  logfile: '" + (m_folder / "log") +
                                "'\n  do-daemonize: no\n  interface: 127.0.0.1@" + std::to_string(plainPort) +
                                "\n  interface: 127.0.0.1@" + std::to_string(httpsPort) + "\n  https-port: " +
                                std::to_string(httpsPort) + "\n  tls-service-key: '" + authority.keyFile() +
                                "'\n  tls-service-pem: '" + authority.certificateFile(Certificate::good) +
                                "'\n  local-zone: 'example.org.' static\n  local-zone: 'corp.' static\n" +
                                zone);
        std::vector<std::string> words{"unbound", "-c", file};
        std::vector<char*> arguments{words[0].data(), words[1].data(), words[2].data(), nullptr};
        if (::posix_spawn(&m_process, "/usr/sbin/unbound", nullptr, nullptr, arguments.data(), environ) != 0)
            m_process = -1;
    }
    ~DNSServer() {
        if (m_process < 0) return;
        ::kill(m_process, SIGKILL);
        ::waitpid(m_process, nullptr, 0);
    }
    bool isThere() const { return m_process > 0; }
    std::string log() const { return contents(m_folder / "log"); }
    const int plainPort = unusedPort(), httpsPort = unusedPort();

private:
    TemporaryFolder m_folder;
    pid_t m_process = -1;
};

/// What a lookup comes to: the answer's data, one a line, or a word for it.
std::string outcome(DNSResolver& resolver, std::string_view name, DNSRecordType type) {
    try {
        const DNSAnswer answer = resolver.lookup(name, type);
        if (answer == DNSAnswer::noData()) return "no data";
        if (answer == DNSAnswer::nxdomain()) return "no such domain";
        std::string lines;
        for (const auto& data : answer.data()) lines += data + "\n";
        return lines;
    } catch (const DNSLookupError& error) {
        return error.what();
    }
}

TEST(ResolverChoice, aRealServerInEveryWay) {
    const DNSServer server;
    ASSERT_TRUE(server.isThere()) << "is unbound installed?";
    const auto http = std::make_shared<HTTPEngine>(HTTPOptions{.caFile = Authority::shared().caFile()});
    const std::string url = "https://localhost:" + std::to_string(server.httpsPort) + "/dns-query";
    const auto byGET = chosenResolver(url + "{?dns}", http), byPOST = chosenResolver(url, http);
    const auto system = std::make_shared<SystemResolver>(SystemResolverOptions{
        .servers = {"127.0.0.1"}, .port = server.plainPort, .timeOut = std::chrono::seconds(1)});
    for (int i = 0; i < 500 && outcome(*system, "example.org", a).starts_with("system: "); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::string longText;
    for (int i = 0; i < 20; ++i) longText += std::string(200, static_cast<char>('a' + i));
    const struct {
        const char* name;
        DNSRecordType type;
        std::string outcome, ofService = outcome;
    } rows[] = {
        {"example.org", a, "192.0.2.1\n"},
        {"example.org", aaaa, "2001:db8::1\n"},
        {"example.org.", mx, "10 mx.example.org.\n"},
        {"key._domainkey.example.org", txt, "v=DKIM1; p=AB\n"},
        {"long.example.org", txt, longText + "\n"},  // over UDP it does not fit
        {"example.org", txt, "no data"},
        {"none.example.org", txt, "no such domain"},
        {"host.corp", a, "192.0.2.2\n", "no such domain"},  // of this network
        {"a.onion", a, "no such domain"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(outcome(*system, row.name, row.type), row.outcome) << server.log();
        EXPECT_EQ(outcome(*byGET, row.name, row.type), row.ofService);
        EXPECT_EQ(outcome(*byPOST, row.name, row.type), row.ofService);
    }
    EXPECT_EQ(system->source("example.org", a), "system");
    EXPECT_EQ(byPOST->source("example.org", a), "localhost");

    // Whoever it is, the report names them, and so does what was taken down.
    const MailMessage message = MailMessage::parse("From: a@example.org\r\n\r\nx\r\n");
    for (const auto& [resolver, name] :
         {std::pair<std::shared_ptr<DNSResolver>, const char*>{system, "system"},
          {byGET, "localhost"},
          {byPOST, "localhost"}}) {
        const auto answers = std::make_shared<RecordedAnswers>();
        const Verifier verifier(
            std::make_shared<RecordingResolver>(resolver, answers, std::make_shared<RecordedFailures>()));
        const auto notes = verifier.verify(message, std::nullopt, {}).notes;
        ASSERT_FALSE(notes.empty()) << name;
        EXPECT_EQ(notes.back(), ReportNote{ReportNote::AnsweredBy{name}});
        EXPECT_EQ(answers->dns.entries().at("_dmarc.example.org|TXT").source, name);
    }
}

TEST(ResolverChoice, nobodyAnswers) {
    SystemResolver system(
        {.servers = {"127.0.0.1"}, .port = unusedPort(), .timeOut = std::chrono::seconds(1)});
    EXPECT_EQ(outcome(system, "example.org", a), "system: no connection");
    EXPECT_EQ(outcome(system, "a.onion", a), "no such domain");  // nor is anybody asked
}

TEST(ResolverChoice, messages) {
    const std::string question = dnsQuestion("a.example", mx, 7).substr(12, 15);
    const auto reply = [&](std::string_view flags, std::string_view answers, std::string_view records) {
        return "\0\7"s + std::string(flags) + "\0\1"s + std::string(answers) + "\0\0\0\0"s + question +
               std::string(records);
    };
    const std::string good = "\x81\x80", one = "\0\1"s, start = "\xC0\x0C\0\x0F\0\1\0\0\0\0"s;
    const auto outcome = [](std::string_view message) -> std::string {
        try {
            const DoHReply read = parseDNSMessage(message, "A.Example.", mx);
            const auto* answer = std::get_if<DNSAnswer>(&read.value);
            if (!answer) return "SERVFAIL";
            if (answer->data().empty())
                return *answer == DNSAnswer::nxdomain() ? "no such domain" : "no data";
            return answer->data().front() + (answer->isValidated ? " (validated)" : "");
        } catch (const DNSLookupError& error) {
            return error.what();
        }
    };
    const struct {
        const char* what;
        std::string message, outcome;
    } rows[] = {
        {"empty", "", "unreadable answer"},
        {"a question", reply("\x01\x80"s, "\0\0"s, ""), "unreadable answer"},
        {"cut off by its server", reply("\x83\x80", "\0\0"s, ""), "unreadable answer"},
        {"no records", reply(good, "\0\0"s, ""), "no data"},
        {"SERVFAIL", reply("\x81\x82", "\0\0"s, ""), "SERVFAIL"},
        {"no such name", reply("\x81\x83", "\0\0"s, ""), "no such domain"},
        {"refused", reply("\x81\x85", "\0\0"s, ""), "DNS status 5"},
        {"its exchange is a pointer", reply("\x81\xA0", one, start + "\0\4\0\5\xC0\x0C"s),
         "5 a.example. (validated)"},
        {"letters that need a backslash", reply(good, one, start + "\0\7\0\5\3.\\\7\0"s), "5 \\.\\\\\\007."},
        {"the root", reply(good, one, start + "\0\3\0\0\0"s), "0 ."},
        {"a pointer to itself", reply(good, one, start + "\0\4\0\5\xC0\x29"s), "unreadable answer"},
        {"a pointer ahead", reply(good, one, start + "\0\4\0\5\xC0\xFF"s), "unreadable answer"},
        {"a label of another kind", reply(good, one, start + "\0\4\0\5\x80\0"s), "unreadable answer"},
        {"data longer than its record", reply(good, one, start + "\0\2\0\5\xC0\x0C"s), "unreadable answer"},
        {"data shorter than its record", reply(good, one, start + "\0\5\0\5\xC0\x0C\0"s),
         "unreadable answer"},
        {"a record that isn't there", reply(good, "\0\2"s, start + "\0\4\0\5\xC0\x0C"s), "unreadable answer"},
        {"of another class", reply(good, one, "\xC0\x0C\0\x0F\0\3\0\0\0\0\0\1x"s), "no data"},
        {"more records than may be", reply(good, "\x03\xE9", ""), "unreadable answer"},
    };
    for (const auto& row : rows) EXPECT_EQ(outcome(row.message), row.outcome) << row.what;
    std::string other = reply(good, "\0\0"s, "");
    other[14] = 'b';
    EXPECT_EQ(outcome(other), "unreadable answer");
}

TEST(ResolverChoice, addressesOfServices) {
    const auto shown = [](std::string_view url) -> std::string {
        const auto endpoint = DoHEndpoint::ofURL(url);
        if (!endpoint) return "none";
        return endpoint->host + " " + std::to_string(endpoint->port) + " " + endpoint->path +
               (endpoint->form == DoHEndpoint::Form::messageByGET ? " GET" : " POST");
    };
    const std::pair<const char*, const char*> rows[] = {
        {"https://dns.example/dns-query", "dns.example 443 /dns-query POST"},
        {"HTTPS://dns.example:8443/a/b{?dns}", "dns.example 8443 /a/b GET"},
        {"https://[2001:db8::1]/q", "[2001:db8::1] 443 /q POST"},
        {"https://[2001:db8::1]:53/q", "[2001:db8::1] 53 /q POST"},
        {"https://dns.example", "dns.example 443  POST"},
        {"http://dns.example/", "none"},
        {"https://", "none"},
        {"https:///q", "none"},
        {"https://user:secret@dns.example/", "none"},
        {"https://dns.example/q?x", "none"},
        {"https://dns.example/a b", "none"},
        {"https://dns.example:0/", "none"},
        {"https://dns.example:65536/", "none"},
    };
    for (const auto& [url, outcome] : rows) EXPECT_EQ(shown(url), outcome) << url;
}

}  // namespace
}  // namespace quillmark::test
