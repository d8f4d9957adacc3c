#include "QuillmarkKit/Support/Crypto.h"

#include "QuillmarkKit/Checks/DKIMKeys.h"
#include "tests/Test.h"

namespace quillmark {
namespace {

using PEM = test::PrivateKey::PEM;

TEST(SigningKey, pemForms) {
    const auto &rsa = test::rsaKey(), &ed25519 = test::ed25519Key();
    const struct {
        const test::PrivateKey& key;
        PEM form;
        std::string_view before;
    } rows[] = {
        {rsa, PEM::pkcs8, ""},
        {rsa, PEM::traditional, ""},
        {ed25519, PEM::pkcs8, "Our key\nof 2026\n\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key.pem(row.form));
        const auto key = SigningKey::fromPEM(std::string(row.before) + row.key.pem(row.form));
        ASSERT_TRUE(key);
        EXPECT_EQ(key->publicKey(), row.key.publicKey());
        EXPECT_EQ(key->type() == SigningKey::Type::rsa, &row.key == &rsa);
        EXPECT_EQ(key->pem(), row.key.pem(PEM::pkcs8));
    }
    const std::string pem = rsa.pem(PEM::pkcs8);
    for (const std::string& text :
         {std::string(), std::string("key"), pem.substr(0, pem.size() / 2), rsa.pem(PEM::encrypted),
          test::PrivateKey::p256().pem(PEM::pkcs8), test::PrivateKey::p256().pem(PEM::traditional),
          std::string("-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n")}) {
        EXPECT_FALSE(SigningKey::fromPEM(text)) << text;
    }
}

/// What another implementation signs with the same key: both schemes give one signature for one message.
TEST(SigningKey, signsAsOthersDo) {
    const std::string digest = hash(HashAlgorithm::sha256, "abc");
    for (const auto algorithm : {SignatureAlgorithm::rsaSHA256, SignatureAlgorithm::ed25519SHA256}) {
        const auto& key = algorithm == SignatureAlgorithm::rsaSHA256 ? test::rsaKey() : test::ed25519Key();
        EXPECT_EQ(SigningKey::fromPEM(key.pem(PEM::pkcs8))->sign(digest), key.signature(algorithm, digest));
    }
}

TEST(SigningKey, newKeys) {
    const auto rsa = SigningKey::newRSA(1024);
    EXPECT_EQ(RSAPublicKey::fromPKCS1(rsaKeyBytes(rsa.value().publicKey()))->blockSize(), 128u);
    EXPECT_NE(SigningKey::newEd25519()->publicKey(), SigningKey::newEd25519()->publicKey());
    EXPECT_FALSE(SigningKey::newRSA(0));
}

}  // namespace
}  // namespace quillmark
