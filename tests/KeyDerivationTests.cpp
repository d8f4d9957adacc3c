#include "QuillmarkKit/Checks/KeyDerivation.h"

#include "CommandLine/KeysCommand.h"
#include "QuillmarkKit/Checks/DKIM.h"
#include "QuillmarkKit/Checks/KeyLists.h"
#include "QuillmarkKit/Checks/Signer.h"
#include "QuillmarkKit/Support/Base64.h"
#include "QuillmarkKit/Support/Crypto.h"
#include "QuillmarkKit/Support/DecodingError.h"
#include "QuillmarkKit/Support/HTTP.h"
#include "tests/Test.h"
#include "tests/TestServer.h"
#include "tests/TestSigner.h"

namespace quillmark::test {
namespace {

/// With an exponent of 3, as a pair of 65537 takes too long for a test.
SigningKey quickKey(int which) {
    static const char* const keys[] = {
        "MIICdgIBADANBgkqhkiG9w0BAQEFAASCAmAwggJcAgEAAoGBALscYbc8RNEXagLL\n"
        "4dHXu6jkSO4KmS9ZgnUAexGznPnYpp1dmmISim5T5v/C9fb+1tynNTSixCA4mfbw\n"
        "MLgHlC0G34cCbtVNz6vHV2kJ2j+kASq8qJYldT8J5zgb/GGoqhUskSya/rRNvshw\n"
        "pax/W4K/Xu24KWXr7M4TCA2GAQ79AgEDAoGAfL2Weigt4LpGrIfr4Tp9G0LbSVxm\n"
        "H5EBo1WnYSJoppBvE5O8QWGxnuKZ/9dOpKnkkxojeGyCwCW7+fV10AUNcjXHC25/\n"
        "YjcO/TkxA02pkLXYYCvpNTfxPw99TGpaRCJoEAF2lkRCV+CPSZ+xYq6a0E+Jb79k\n"
        "r9/0PELvCldUHNMCQQDlZVpSxR3CEAqlwCC4rZQxtCsYEBZA86HCyhEKb+PhES/Q\n"
        "AXcICI6Xk8IEwCCdAxCIRL3xrGJV1Vx+XQWLQ+vvAkEA0M+bieqkOSklS83DXK5S\n"
        "YYhvYrqwEJe+r+E0cgUXk/zNWl3ULJKh5VQX/Ft33HA5v8wIJ2X7xikXMER4d773\n"
        "0wJBAJjuPDcuE9a1XG6AFdBzuCEix2VgDtX3wSyGtgb1QpYLdTVWT1qwXw+31q3V\n"
        "axNXYFrYfqEdluPjkv7orlzX8p8CQQCLNRJb8cLQxhjdM9eTHuGWWvTsfHVgZSnK\n"
        "liL2rg+3/d48Po1zDGvuOA/9kk/oStEqiAVvmVKEG2TK2FBP1KU3AkEAjii6G2or\n"
        "IwxbruSE0vnebkey1irsIpJD2fteHJAugwnV1i24nXZDneBkSsZIJTPi2Cv5q5Wg\n"
        "r7e6Bw8ZxUAMdg==",
        "MIICdwIBADANBgkqhkiG9w0BAQEFAASCAmEwggJdAgEAAoGBANHkKRNYJ3fqzMg/\n"
        "payfZ+QMT9YusjSi8RhNN5U1ZvvF9Nc8TeRgRFRYcEUVyX6K2esO5XCeDrT7hfpg\n"
        "qOsWk/71QrMg1FEFvr9sneqyNYdQ7szrHDekHUK0b1uVjJvX5LbFVqM4h404rHPM\n"
        "Rj2k4gp7KTvzKlrkSOFxp55+LEWpAgEDAoGBAIvtcLeQGk/x3drVGR2/mpgINTl0\n"
        "ds3B9hAzemN471KD+I99iULq2Dg69YNj26mx5py0mPW+tHinrqbrG0dkYqjDVCQK\n"
        "pZ31MeW0gPZkXcaamPf/i1pp7zDJywG7e34jZCE3OnuISCf2LEbqwhRt8U2jmKLM\n"
        "djXCFJJSFzb8TAyDAkEA9IpZUUoNSMSZD/mo9dsPJsje2Ubzq7thFOYOwGUvR11P\n"
        "c6J77ARu11r9awaavz8nrdxRdAzp8KJzUlAQU54uEwJBANu6I7+R1s0vTc3i0CXN\n"
        "zkJAehKEPFl7GHDYyjvuL1txNX7cbgAW4nAPDAEchEC47lfn9kxsIFCHkqQ0u7Ac\n"
        "BNMCQQCjBuY2MV4wgxC1URtOkgoZ2z87hKJyfOtjRAnVmMovk4pNFv1IAvSPkf5H\n"
        "Wbx/f2/JPYuis0agbEzhirWNFB63AkEAknwX1QvkiMoz3pc1bok0LCr8DFgoO6dl\n"
        "oJCG0p7KPPYjqehJVWSW9V9dVhMC1dCe5UVO3Z1q4Fphws3SdWgDNwJBAIyY8FLQ\n"
        "/d1SJ8EMCf+MeACqSBk9zYRkx90zIE3neDK/Wm3qg9XtRxINTPM6eGs7j+1xWByT\n"
        "Y86+IBEjDzkebGk=",
    };
    return SigningKey::fromPEM(std::string("-----BEGIN PRIVATE KEY-----\n") + keys[which] +
                               "\n-----END PRIVATE KEY-----\n")
        .value();
}

UncheckedSignature signatureBy(const SigningKey& key, const std::string& text,
                               const std::string& selector = "s") {
    const std::string digest = hash(HashAlgorithm::sha256, text);
    return {"A.example", selector, HashAlgorithm::sha256, key.sign(digest).value(), digest, {}};
}

struct Derived {
    std::vector<DerivedKey> keys;
    std::size_t pairs = 0;
    bool isComplete = false;
};

Derived derived(const std::vector<UncheckedSignature>& signatures, std::size_t most = 100) {
    KeyDerivation derivation({3});
    for (std::size_t i = 0; i < signatures.size(); ++i) derivation.add(signatures[i], i, Date());
    Derived all;
    all.isComplete = derivation.run(
        most, [&](const std::string&, const std::string&, std::size_t) { ++all.pairs; },
        [&](const DerivedKey& key) { all.keys.push_back(key); });
    return all;
}

/// Two keys in turn under one name, a copy, a signature of nobody's, and the same key under another name.
TEST(KeyDerivation, findsTheKeysThatSignaturesHaveInCommon) {
    const SigningKey one = quickKey(0), other = quickKey(1);
    std::vector<UncheckedSignature> all;
    for (int i = 0; i < 4; ++i) all.push_back(signatureBy(one, "one" + std::to_string(i)));
    for (int i = 0; i < 3; ++i) all.push_back(signatureBy(other, "other" + std::to_string(i)));
    all.push_back(all.front());
    all.push_back({"a.example", "s", HashAlgorithm::sha256, std::string(128, 'x'), all[0].digest, {}});
    for (int i = 0; i < 3; ++i) all.push_back(signatureBy(one, "t" + std::to_string(i), "T"));
    const Derived found = derived(all);
    ASSERT_EQ(found.keys.size(), 3u);
    EXPECT_TRUE(found.isComplete);
    EXPECT_EQ(found.keys[0].publicKey, one.publicKey());
    EXPECT_EQ(found.keys[0].signatures, (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_EQ(found.keys[0].bits, 1024);
    EXPECT_EQ(found.keys[0].domain, "a.example");
    EXPECT_EQ(found.keys[1].publicKey, other.publicKey());
    EXPECT_EQ(found.keys[2].publicKey, one.publicKey());
    EXPECT_EQ(found.keys[2].selector, "t");
    EXPECT_EQ(found.pairs, 2u);  // a known key is tried first
}

/// Two are no proof: any two signatures have such a number in common, if somebody makes them so.
TEST(KeyDerivation, wantsOneMoreThanThePair) {
    const SigningKey one = quickKey(0);
    EXPECT_TRUE(derived({signatureBy(one, "1"), signatureBy(one, "2")}).keys.empty());
    EXPECT_TRUE(
        derived({signatureBy(one, "1"), signatureBy(one, "2"), signatureBy(quickKey(1), "3")}).keys.empty());
}

/// Of signatures that have nothing in common a few pairs are tried, however many there are.
TEST(KeyDerivation, findsKeysWhoseSignaturesAlternate) {
    std::vector<UncheckedSignature> all;
    for (int i = 0; i < 6; ++i) all.push_back(signatureBy(quickKey(i % 2), std::to_string(i)));
    EXPECT_EQ(derived(all).keys.size(), 2u);
}

TEST(KeyDerivation, givesUp) {
    const auto junk = [](int i) {
        const std::string digest = hash(HashAlgorithm::sha256, std::to_string(i));
        return UncheckedSignature{"a.example", "s", HashAlgorithm::sha256, digest + digest, digest, {}};
    };
    std::vector<UncheckedSignature> all;
    for (int i = 0; i < 6; ++i) all.push_back(junk(i));
    EXPECT_TRUE(derived(all, 0).keys.empty());
    EXPECT_FALSE(derived(all, 0).isComplete);
    for (std::size_t size : {0u, 10u, 600u}) {
        UncheckedSignature odd = junk(1);
        odd.signature = std::string(size, '\xFF');
        EXPECT_FALSE(commonKey(odd, odd, 3));
    }
    UncheckedSignature even = junk(1);
    even.signature = std::string(64, '\0');
    EXPECT_FALSE(commonKey(even, even, 3));
}

/// Only what fits its message is taken.
TEST(KeyDerivation, aSignatureOfAnotherBodySaysNothing) {
    const std::string text = signedMessage("From: a@example.org\r\nSubject: Hi\r\n\r\nHi\r\n", {}, rsaKey());
    const auto taken = [](const std::string& bytes) {
        const MailMessage message = MailMessage::parse(bytes);
        StaticResolver nobody{{}};
        BodyHashes hashes(message.body().value_or(""));
        const SignatureChecker checker{message, &hashes, nobody, Date()};
        return withoutKey(checker, *message.first("DKIM-Signature"));
    };
    const auto signature = taken(text);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->selector, "key");
    EXPECT_TRUE(RSAPublicKey::fromPKCS1(rsaKey().publicPKCS1())
                    ->verify(HashAlgorithm::sha256, signature->digest, signature->signature));
    EXPECT_FALSE(taken(text + "more\r\n"));
    EXPECT_FALSE(taken(replaced(text, "h=from", "h=fro")));
}

TEST(KeyLists, readsWhatPeopleHandOn) {
    const std::string record = keyRecord(ed25519Key()), value = record.substr(record.find("p="));
    const Date now = *parsedRFC3339("2026-11-21T10:00:00Z"), old = *parsedRFC3339("2019-02-03T10:00:00Z");
    const std::string half = record.substr(0, 20), rest = record.substr(20);
    ASSERT_EQ(half.front(), 'v');
    const struct {
        const char* what;
        std::string bytes;
        std::size_t passedOver;
        Date seen;
    } cases[] = {
        {"archive",
         "\xEF\xBB\xBF"
         R"([{"domain":"A.example","selector":"s","value":")" +
             record + R"(","firstSeenAt":"2019-02-03T10:00:00Z"},{"domain":"a.example"},7])",
         2, old},
        {"recording",
         R"({"at":"2019-02-03T10:00:00Z","answers":{"s._domainkey.a.example|TXT":[")" + record +
             R"("],"a.example|TXT":["v=spf1"],"t._domainkey.a.example|TXT":"nxdomain"}})",
         0, old},
        {"zone",
         "$ORIGIN a.example.\n@ IN SOA x y ( 1 2\n 3 ) ; no\ns._domainkey 300 IN TXT ( \"\\118" +
             half.substr(1) + "\"\n \"" + rest + "\" )\nt._domainkey TXT \"v=spf1\"\n",
         1, now},
        {"ours",
         keyListJSON(
             std::vector{KnownKey{"s._domainkey.a.example", record, old, old, "dns.example", true, {}}}),
         0, old},
    };
    for (const auto& [what, bytes, passedOver, seen] : cases) {
        SCOPED_TRACE(what);
        const KeyList list = readKeyList(bytes, "list", now);
        ASSERT_EQ(list.keys.size(), 1u);
        EXPECT_EQ(list.keys[0].name, "s._domainkey.a.example");
        EXPECT_EQ(list.keys[0].record, record);
        EXPECT_EQ(list.keys[0].firstSeen, seen);
        EXPECT_EQ(list.keys[0].file, (KnownKey::File{"list", now}));  // whatever it says of itself
        EXPECT_EQ(list.passedOver, passedOver);
    }
    for (const char* bytes : {"", "Dear diary", "{}", "{\"keys\":7}", "[", "$ORIGIN"})
        EXPECT_THROW(readKeyList(bytes, "list", now), DecodingError) << bytes;
}

/// Over a connection: what is asked, and that only keys of what was asked for are taken.
TEST(KeyLists, anArchiveIsAskedForOneDomain) {
    const Date now = *parsedRFC3339("2026-11-21T10:00:00Z");
    const auto entry = [](const std::string& domain) {
        return R"({"domain":")" + domain + R"(","selector":"s","value":")" + keyRecord(ed25519Key()) +
               R"("})";
    };
    TestServer server([&](const std::string& target) {
        if (target.starts_with("/none")) return Reply{.status = 404};
        return Reply{.body = "[" + entry("a.example") + "," + entry("nota.example") + "]"};
    });
    HTTPEngine http({.caFile = Authority::shared().caFile()});
    const auto ask = [&](const char* path) { return askArchive(http, server.url(path), "a.example", now); };
    for (const char* path : {"/keys", "/keys?v=1", "/of/{domain}.json"}) {
        const KeyList list = ask(path);
        ASSERT_EQ(list.keys.size(), 1u) << path;
        EXPECT_EQ(list.keys[0].name, "s._domainkey.a.example");
        EXPECT_EQ(list.keys[0].file, (KnownKey::File{"localhost", now}));
        EXPECT_EQ(list.passedOver, 1u);
    }
    EXPECT_THROW(ask("/none"), DecodingError);
    std::string asked;
    for (const std::string& head : server.requests()) asked += head.substr(0, head.find(" HTTP")) + "\n";
    EXPECT_EQ(asked,
              "GET /keys?domain=a.example\nGET /keys?v=1&domain=a.example\nGET /of/a.example.json\n"
              "GET /none?domain=a.example\n");
}

/// As "openssl pkey -pubin -outform DER | sha256sum" prints it.
TEST(KeyLists, fingerprintsAreThoseOfOtherPrograms) {
    const auto print = [](const std::string& record) {
        return fingerprint(std::get<DKIMKeyRecord>(DKIMKeyRecord::parse(record)));
    };
    EXPECT_EQ(print("v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo="),
              "06e3fd8fda29bb60ab59557de61edb0aecdb231134be30e75b455f8e1b792fa9");
    EXPECT_EQ(print(keyRecord(rsaKey())), print("p=" + encodedBase64(rsaKey().publicPKCS1())));
}

}  // namespace
}  // namespace quillmark::test
