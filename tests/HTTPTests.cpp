#include "QuillmarkKit/Support/HTTP.h"

#include "TestServer.h"
#include "tests/Test.h"

namespace quillmark::test {
namespace {

using namespace std::chrono_literals;
using Fault = Reply::Fault;
using Clock = std::chrono::steady_clock;

HTTPOptions trustingTestAuthority() {
    return {.caFile = Authority::shared().caFile(), .allowLoopback = true};
}

/// The status as text, or the text of the error.
std::string outcome(HTTP& http, const HTTPRequest& request, std::stop_token stop = {}) {
    try {
        return std::to_string(http.get(request, stop).status);
    } catch (const HTTPError& error) {
        return error.what();
    }
}

TEST(HTTP, answersWithWhateverStatus) {
    TestServer server([](const std::string& target) {
        return Reply{.status = std::stoi(target.substr(1)), .body = "<body>", .headers = {"Set-Cookie: a=b"}};
    });
    HTTPEngine http(trustingTestAuthority());
    for (const int status : {200, 204, 302, 429, 500}) {
        SCOPED_TRACE(status);
        const auto response = http.get(
            {.url = server.url("/" + std::to_string(status)), .headers = {"Accept: application/dns-json"}},
            {});
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.body, status == 204 ? "" : "<body>");
    }
    EXPECT_LE(server.connections(), 2u);  // the one that told the protocol, and one that stays
    const std::string host = "Host: localhost:" + std::to_string(server.port());
    for (const auto& request : server.requests()) {
        const std::string target = request.substr(4, 4);
        EXPECT_EQ(request, "GET " + target + " HTTP/1.1\r\n" + host +
                               "\r\nAccept-Encoding: identity\r\nAccept: application/dns-json\r\n");
    }
}

TEST(HTTP, failures) {
    const struct {
        const char* failure;
        Reply reply = {};
        Certificate certificate = Certificate::good;
        TestServer::Handshake handshake = TestServer::Handshake::good;
    } rows[] = {
        {"certificate not trusted", {}, Certificate::otherName},
        {"certificate not trusted", {}, Certificate::expired},
        {"certificate not trusted", {}, Certificate::otherAuthority},
        {"connection lost", {}, Certificate::good, TestServer::Handshake::reset},
        {"timed out", {}, Certificate::good, TestServer::Handshake::hang},
        {"connection lost", {.fault = Fault::resetBeforeHead}},
        {"connection lost", {.body = "1234", .fault = Fault::resetAfterHead}},
        {"connection lost", {.body = "1234", .fault = Fault::truncated}},
        {"timed out", {.fault = Fault::hangBeforeHead}},
        {"timed out", {.body = "1234", .fault = Fault::hangAfterHead}},
        {"timed out", {.body = std::string(900, 'x'), .fault = Fault::drip}},
        {"answer too large", {.fault = Fault::endless}},
        {"answer too large", {.fault = Fault::endlessHead}},
        {"answer too large", {.body = std::string(1001, 'x')}},
        {"200", {.body = std::string(1000, 'x')}},
        // Five thousand blanks, compressed though nobody asked for it.
        {"answer too large",
         {.body =
              std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xed\xc1\x31\x01\x00\x00\x00\xc2\xa0\x2a"
                          "\xeb\x9f\xd2\x14\x7e\x40\x01\x00\x00\x00\x00\x6f\x03\x60\x2c\x0b\x87\x88\x13\x00"
                          "\x00",
                          41),
          .headers = {"Content-Encoding: gzip"}}},
        {"transfer failed", {.fault = Fault::notHTTP}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.failure << ", row " << &row - rows);
        TestServer server([&](const std::string&) { return row.reply; }, row.certificate, row.handshake);
        HTTPEngine http(trustingTestAuthority());
        const bool isSlow = std::string_view(row.failure) == "timed out";
        EXPECT_EQ(outcome(http, {.url = server.url(), .timeOut = isSlow ? 200ms : 10s, .bodyLimit = 1000}),
                  row.failure);
    }

    HTTPEngine http(trustingTestAuthority());
    EXPECT_EQ(outcome(http, {.url = "https://localhost:" + std::to_string(unusedPort())}), "no connection");
    EXPECT_EQ(outcome(http, {.url = "https://a.onion"}), "name not found");  // which libcurl never asks for
    EXPECT_EQ(outcome(http, {.url = "http://localhost"}), "transfer failed");
    EXPECT_EQ(outcome(http, {.url = "https://somebody@localhost"}), "transfer failed");
    EXPECT_EQ(outcome(http, {.url = "https://"}), "transfer failed");
}

TEST(HTTP, trustsTheMachinesCertificatesOnlyWithoutAFile) {
    TestServer server([](const std::string&) { return Reply{}; });
    HTTPEngine http;
    EXPECT_EQ(outcome(http, {.url = server.url()}), "certificate not trusted");
}

TEST(HTTP, usesAProxyOnlyWhenGiven) {
    const std::string nobody = "http://localhost:" + std::to_string(unusedPort());
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) ::setenv(name, nobody.c_str(), 1);
    TestServer server([](const std::string&) { return Reply{}; });
    auto options = trustingTestAuthority();
    HTTPEngine direct(options);
    EXPECT_EQ(outcome(direct, {.url = server.url()}), "200");
    options.proxy = nobody;
    HTTPEngine proxied(options);
    EXPECT_EQ(outcome(proxied, {.url = server.url()}), "proxy not found");
    options.proxy = "http://a.onion:1";
    HTTPEngine lost(options);
    EXPECT_EQ(outcome(lost, {.url = server.url()}), "proxy not found");
    options.noProxy = "localhost";
    HTTPEngine excepted(options);
    EXPECT_EQ(outcome(excepted, {.url = server.url()}), "200");
    for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy"}) ::unsetenv(name);
}

/// An empty variable is one that isn't set: it neither names a proxy nor hides the next.
TEST(HTTP, theEnvironmentsProxy) {
    const struct {
        std::map<const char*, const char*> environment;
        std::string proxy, noProxy;
    } rows[] = {
        {{}, "", ""},
        {{{"https_proxy", "http://a:1"}, {"HTTPS_PROXY", "http://b:1"}, {"no_proxy", "x,y"}},
         "http://a:1",
         "x,y"},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://b:1"}, {"all_proxy", "http://c:1"}}, "http://b:1", ""},
        {{{"https_proxy", ""}, {"all_proxy", "http://c:1"}, {"no_proxy", ""}, {"NO_PROXY", "*"}},
         "http://c:1",
         "*"},
        {{{"https_proxy", ""}, {"http_proxy", "http://d:1"}}, "", ""},
    };
    for (const auto& row : rows) {
        for (const auto& [name, value] : row.environment) ::setenv(name, value, 1);
        const HTTPOptions options = HTTPOptions::ofEnvironment();
        EXPECT_EQ(options.proxy, row.proxy);
        EXPECT_EQ(options.noProxy, row.noProxy);
        for (const auto& [name, value] : row.environment) ::unsetenv(name);
    }
}

TEST(HTTP, redirects) {
    TestServer other([](const std::string&) { return Reply{.status = 200}; });
    std::string location;
    TestServer server([&](const std::string& target) {
        if (target == "/2") return Reply{.status = 301, .headers = {"Location: /1"}};
        if (target == "/1") return Reply{.status = 307, .headers = {"Location: /0"}};
        if (target == "/0") return Reply{.status = 200};
        return Reply{.status = 302, .headers = {"Location: " + location}};
    });
    const std::string port = ":" + std::to_string(other.port()), elsewhere = "https://localhost" + port;
    HTTPEngine http(trustingTestAuthority());
    const auto followed = [&](const std::string& to, int most) {
        location = to;
        return outcome(http, {.url = server.url("/from"), .redirects = {.most = most}});
    };
    EXPECT_EQ(followed("/2", 0), "302");
    EXPECT_EQ(followed("/2", 2), "307");
    EXPECT_EQ(followed("/2", 3), "200");
    EXPECT_EQ(followed("/endless", 3), "302");
    EXPECT_EQ(followed(elsewhere, 0), "302");
    for (const std::string& to :
         {"http://localhost" + port, "https://127.0.0.1" + port, "https://0x7f.1" + port,
          "https://2130706433" + port, "https://[::1]" + port, "https://user:word@localhost" + port,
          std::string("file:///etc/hostname")}) {
        EXPECT_EQ(followed(to, 3), "302") << to;
    }
    EXPECT_TRUE(other.requests().empty());
    EXPECT_EQ(followed(elsewhere, 3), "200");

    // An address that the caller refuses: nothing is sent there.
    std::string asked;
    const auto refuse = [&](std::string_view address) { return asked = address, false; };
    const HTTPRequest request{.url = server.url("/from"), .redirects = {.most = 3, .mayReach = refuse}};
    HTTPEngine strict({.caFile = Authority::shared().caFile()});
    EXPECT_EQ(outcome(strict, request), "302");
    EXPECT_EQ(asked, "127.0.0.1");
    EXPECT_EQ(other.requests().size(), 1u);
    EXPECT_EQ(outcome(http, request), "200");  // loopback is allowed to it
}

TEST(HTTP, opensManyConnectionsWhereEachCarriesOneRequest) {
    TestServer server([](const std::string&) { return Reply{.delay = 20ms}; });
    HTTPEngine http(trustingTestAuthority());
    std::atomic<int> good = 0;
    onThreads(64, [&](int) {
        for (int i = 0; i < 5; ++i) good += outcome(http, {.url = server.url()}) == "200" ? 1 : 0;
    });
    EXPECT_EQ(good, 320);
    EXPECT_GE(server.mostConnections(), 20u);
    EXPECT_LE(server.mostConnections(), 32u);
}

TEST(HTTP, aSlowFirstAnswerHoldsNobodyUp) {
    TestServer server([](const std::string& target) {
        return target == "/slow" ? Reply{.fault = Fault::hangBeforeHead} : Reply{};
    });
    HTTPEngine http(trustingTestAuthority());
    std::stop_source source;
    std::thread first(
        [&] { outcome(http, {.url = server.url("/slow"), .timeOut = 60s}, source.get_token()); });
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(outcome(http, {.url = server.url(), .timeOut = 30s}), "200");
    source.request_stop();
    first.join();
}

TEST(HTTP, sharesAConnectionOverHTTP2) {
    HTTP2Server server("page", "text");
    HTTPEngine http(trustingTestAuthority());
    const std::string root = "https://localhost:" + std::to_string(server.port());
    const HTTPRequest request{.url = root + "/page?name=a"};
    std::atomic<int> good = 0;
    onThreads(200, [&](int) {
        for (int i = 0; i < 3; ++i) good += http.get(request, {}).body == "text" ? 1 : 0;
    });
    EXPECT_EQ(good, 600);
    // Two at a time; on a busy machine the host's other address is tried as well and given up.
    EXPECT_LE(server.connections(), 4u);
    EXPECT_EQ(outcome(http, {.url = root + "/none"}), "404");
}

TEST(HTTP, stopsBringCallersBackAtOnce) {
    TestServer server([](const std::string& target) {
        return target == "/" ? Reply{} : Reply{.fault = Fault::hangBeforeHead};
    });
    HTTPEngine http(trustingTestAuthority());
    ASSERT_EQ(outcome(http, {.url = server.url()}), "200");
    std::stop_source source;
    Clock::time_point stopped, last;
    std::thread stopper([&] {
        server.waitForRequests(20);
        stopped = Clock::now();
        source.request_stop();
    });
    std::atomic<int> count = 0;
    onThreads(64, [&](int) {
        if (outcome(http, {.url = server.url("/hang"), .timeOut = 60s}, source.get_token()) == "stopped")
            ++count;
    });
    last = Clock::now();
    stopper.join();
    EXPECT_EQ(count, 64);
    EXPECT_LT(last - stopped, 1s);  // the benchmark holds it to 50 ms
    EXPECT_EQ(outcome(http, {.url = server.url()}, source.get_token()), "stopped");
}

TEST(HTTP, endsWhileTransfersAreBeingGivenUp) {
    TestServer server([](const std::string&) { return Reply{.fault = Fault::hangAfterHead}; });
    const auto begin = Clock::now();
    {
        HTTPEngine http(trustingTestAuthority());
        onThreads(8, [&](int) { outcome(http, {.url = server.url(), .timeOut = 100ms}); });
    }
    EXPECT_LT(Clock::now() - begin, 3s);
    HTTPEngine neverUsed;
}

}  // namespace
}  // namespace quillmark::test
