// Request decoding and reply rendering. References in the same run: Base64 decoding of the
// same payload (the work a /sm3Hash body cannot avoid) and a plain copy of the reply bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "encoding/base64.h"
#include "web/envelope.h"
#include "web/json_decoder.h"

namespace {

std::string Payload(std::size_t bytes) {
  base::Bytes raw(bytes);
  for (std::size_t i = 0; i < bytes; ++i) raw[i] = static_cast<std::uint8_t>(i * 151 + 7);
  return encoding::Base64Encode(raw);
}

void BM_Base64DecodeReference(benchmark::State& state) {
  std::string text = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto bytes = encoding::Base64Decode(text);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_Base64DecodeReference)->Arg(256)->Arg(1 << 20);

// A /sm3Hash body: {"data":"<Base64>"} decoded into the record's byte string.
void BM_JsonDecodeSM3HashBody(benchmark::State& state) {
  std::string text = Payload(static_cast<std::size_t>(state.range(0)));
  std::string body = R"({"data":")" + text + R"("})";
  for (auto _ : state) {
    std::optional<base::Bytes> data;
    web::FieldSlot slots[] = {{"Data", "data", "Data", true, web::FieldKind::kBytes, &data}};
    auto status = web::json::Decode(body, "SM3HashReq", slots);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(data);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_JsonDecodeSM3HashBody)->Arg(256)->Arg(1 << 20);

// A typical key-route body with two text fields and an integer.
void BM_JsonDecodeKeyBody(benchmark::State& state) {
  const std::string body =
      R"({"mnemonic":"abandon ability able about above absent absorb abstract absurd abuse access accident",)"
      R"("index":7,"password":""})";
  for (auto _ : state) {
    std::string mnemonic;
    std::int64_t index = 0;
    std::string password;
    web::FieldSlot slots[] = {
        {"Mnemonic", "mnemonic", "Mnemonic", true, web::FieldKind::kText, &mnemonic},
        {"Index", "index", "Index", false, web::FieldKind::kInt, &index},
        {"Password", "password", "Password", false, web::FieldKind::kText, &password}};
    auto status = web::json::Decode(body, "DeriveKeyPairReq", slots);
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(mnemonic);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_JsonDecodeKeyBody);

web::ReplyEnvelope KeyPairEnvelope() {
  std::string pem = "-----BEGIN PRIVATE KEY-----\n";
  for (int line = 0; line < 3; ++line) pem += Payload(48) + "\n";
  pem += "-----END PRIVATE KEY-----\n";
  web::ReplyEnvelope envelope;
  envelope.SetText("priKey", pem);
  envelope.SetText("pubKey", pem);
  envelope.SetErr("");
  return envelope;
}

void BM_CopyReplyReference(benchmark::State& state) {
  std::string rendered = web::RenderJson(KeyPairEnvelope());
  for (auto _ : state) {
    std::string copy;
    copy.reserve(128);
    copy.append(rendered);
    benchmark::DoNotOptimize(copy);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(rendered.size()));
}
BENCHMARK(BM_CopyReplyReference);

void BM_RenderKeyPairEnvelope(benchmark::State& state) {
  web::ReplyEnvelope envelope = KeyPairEnvelope();
  std::size_t size = web::RenderJson(envelope).size();
  for (auto _ : state) {
    std::string rendered = web::RenderJson(envelope);
    benchmark::DoNotOptimize(rendered);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(size));
}
BENCHMARK(BM_RenderKeyPairEnvelope);

}  // namespace
