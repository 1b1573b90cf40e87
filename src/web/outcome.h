// How a request ended, as the metrics and the json log count it.
#pragma once

#include <string_view>

namespace web {

enum class Outcome {
  kOk,     // a 2xx reply whose envelope, if any, has an empty "err"
  kErr,    // a 2xx envelope reply whose "err" is not empty
  kHttp,   // an HTTP-level error or redirect: 404, 3xx, or a reply that could not be written
  kPanic,  // the recovery layer's 500
};

inline constexpr Outcome kAllOutcomes[] = {Outcome::kOk, Outcome::kErr, Outcome::kHttp,
                                           Outcome::kPanic};

// "ok", "err", "http", "panic": the label value and the json log's "outcome".
constexpr std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kOk: return "ok";
    case Outcome::kErr: return "err";
    case Outcome::kHttp: return "http";
    case Outcome::kPanic: return "panic";
  }
  return "ok";
}

}  // namespace web
