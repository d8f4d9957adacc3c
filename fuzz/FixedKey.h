#pragma once

#include <string_view>

/// A key that anybody can sign with (RFC 8463, appendix A.2), and whose record each `InputResolver` knows, so
/// that inputs can hold signatures that verify.
namespace quillmark::fuzz {

constexpr std::string_view fixedKeyDomain = "signer.example", fixedKeySelector = "key",
                           fixedKeyName = "key._domainkey.signer.example",
                           fixedKeyRecord =
                               "v=DKIM1; k=ed25519; p=11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=",
                           fixedKeyPEM =
                               "-----BEGIN PRIVATE KEY-----\n"
                               "MC4CAQAwBQYDK2VwBCIEIJ1hsZ3v/VpguoRK9JLsLMREScVpezJpGXA7rAMcrn9g\n"
                               "-----END PRIVATE KEY-----\n";

}  // namespace quillmark::fuzz
