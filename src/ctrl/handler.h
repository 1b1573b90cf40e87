// What every route handler shares: binding its request record and replying with "err".
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ctrl/errors.h"
#include "web/binding.h"
#include "web/context.h"
#include "web/envelope.h"

namespace ctrl {

// The query keys of the request fields that carry a secret, whose values the console line
// masks (web::MaskQueryValuesOf matches them in any letter case, so the form keys that
// default to the field's name, "Mnemonic" or "TempSecretKey", are covered too): private
// keys, mnemonics, the account key (with one child private key it gives every private key
// below it), the store's temporary credentials, the API secret key, and the proxy address,
// whose user information may hold the proxy's password.
inline constexpr auto kSecretQueryKeys =
    std::to_array<std::string_view>({"priKey", "pri", "mnemonic", "accountKey", "tempSecretId",
                                     "tempSecretKey", "sessionToken", "secretKey", "proxyAddr"});

// Replies {"err":"<err>"} with status 200: the whole reply of the upload routes, and of
// every route whose binding fails.
void ReplyErr(web::Context& c, std::string err);

// Prints `line` and replies `reply` with the error's text under "err". Every failure that
// prints a line replies through here; `reply` holds what a route's failure reply carries
// beside "err" (for a few routes, their result as an empty text).
void ReplyFailureWithLine(web::Context& c, std::string_view line, const base::Error& error,
                          web::ReplyEnvelope reply = {});

// The failure of a route's operation: prints errors::FailureLine for `handler` ("<handler>
// err <text>") and replies as ReplyFailureWithLine does.
void ReplyFailure(web::Context& c, std::string_view handler, const base::Error& error,
                  web::ReplyEnvelope reply = {});

// Prints errors::BindFailureLine for `handler` and replies the binding error's text.
void ReplyBindFailure(web::Context& c, std::string_view handler, const base::Error& error);

// Binds the request into `record`; when that fails, replies as ReplyBindFailure does and
// gives false, so the handler just returns.
template <class Record>
[[nodiscard]] bool BindOrReply(web::Context& c, std::string_view handler, Record& record) {
  base::Status bound = web::Bind(c, record);
  if (!bound.has_value()) ReplyBindFailure(c, handler, bound.error());
  return bound.has_value();
}

// The pattern of the routes that answer one text: bind, run `operation` on the record,
// reply with its text under `result_key`, printing the handler's line on failure.
template <class Record, class Operation>
void ServeText(web::Context& c, std::string_view handler, std::string_view result_key,
               Operation operation) {
  Record req;
  if (!BindOrReply(c, handler, req)) return;
  base::Result<std::string> result = operation(req);
  if (!result.has_value()) {
    ReplyFailure(c, handler, result.error());
    return;
  }
  web::ReplyEnvelope reply;
  reply.SetText(std::string(result_key), std::move(*result));
  reply.SetErr("");
  web::Render(c, reply);
}

}  // namespace ctrl
