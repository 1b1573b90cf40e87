// A certificate request template for the tests: signed by an SM2 key that is not the one
// the tests sign with, with a subject and subject alternative names (made by
// `openssl req -new -sm3`).
#pragma once

#include <string_view>

namespace keykit_test {

inline constexpr std::string_view kCsrTemplate =
    "-----BEGIN CERTIFICATE REQUEST-----\n"
    "MIIBfjCCASQCAQAwYDELMAkGA1UEBhMCQ04xEDAOBgNVBAgMB0JlaWppbmcxFDAS\n"
    "BgNVBAoMC0V4YW1wbGUgT3JnMRAwDgYDVQQLDAdXYWxsZXRzMRcwFQYDVQQDDA53\n"
    "YWxsZXQuZXhhbXBsZTBZMBMGByqGSM49AgEGCCqBHM9VAYItA0IABMqftLTzDz7/\n"
    "T/g7iVnzU7RjOB+eThmSnyIXEoyuVEv5Jz5uwlu3sI2PU7FROXkItsZ9FBRj6lXK\n"
    "RPgR7HhrlcygYjBgBgkqhkiG9w0BCQ4xUzBRME8GA1UdEQRIMEaCDndhbGxldC5l\n"
    "eGFtcGxlggthbHQuZXhhbXBsZYEPb3BzQGV4YW1wbGUuY29thwR/AAABhxAAAAAA\n"
    "AAAAAAAAAAAAAAABMAoGCCqBHM9VAYN1A0gAMEUCIHQ4FIjDs/aB0yGGCuLJoBsw\n"
    "u5Ww/0i8n+Uz1HwJ/ml2AiEAlcOJ65vEJTp0yXLVpEy1q5ItRzetd9R3g5DHmMNd\n"
    "f5Q=\n"
    "-----END CERTIFICATE REQUEST-----\n";

}  // namespace keykit_test
