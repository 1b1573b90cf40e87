// The texts of the process's start: refused settings, and the lines main prints when the
// service cannot start or stops serving.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace settings::errors {

// Refusals of the command line and the variables, each "walletd: …" (kInvalidInput).
// `invalid <flag or variable> "<value>": <wanted>`, `wanted` one of the Want… texts below
// or the store host list's own refusal.
[[nodiscard]] base::Error InvalidValue(std::string_view source, std::string_view value,
                                       std::string_view wanted);
// `unexpected argument "<arg>" (see walletd --help)`.
[[nodiscard]] base::Error UnexpectedArgument(std::string_view arg);
// `unknown flag "<name>" (see walletd --help)`.
[[nodiscard]] base::Error UnknownFlag(std::string_view name);
// "flag <name> needs a value".
[[nodiscard]] base::Error FlagWithoutValue(std::string_view name);
// `the admin listener needs a port of its own: --admin-listen "<admin>" and --listen "<listen>"`.
[[nodiscard]] base::Error AdminPortTaken(std::string_view admin, std::string_view listen);

// "<given> needs <wanted> as well": one of a pair of settings without the other.
[[nodiscard]] base::Error NeedsAlso(std::string_view given, std::string_view wanted);

// What a setting wants, for InvalidValue.
std::string WantListenAddress();
std::string WantWholeSeconds(std::uint64_t max);
std::string WantLogFormat();
std::string WantWholeNumber(std::uint64_t min, std::uint64_t max);

// The lines main prints. A start-up check that failed: its text and a line feed (standard
// error). The routes' listener that cannot open or stops accepting: "router.Run err
// <text>", without a line feed (standard output). The admin listener that cannot open:
// "walletd: admin listener: <text>" and a line feed (standard error).
std::string StartupFailureLine(const base::Error& error);
std::string ListenFailureLine(const base::Error& error);
std::string AdminListenFailureLine(const base::Error& error);
// A TLS file refused at start-up: "walletd: <text>" and a line feed (standard error), exit 2.
std::string TlsStartupFailureLine(const base::Error& error);
// A TLS file refused when SIGHUP reads them again: "walletd: SIGHUP: the TLS files in force
// stay: <text>" and a line feed (standard error).
std::string TlsReloadFailureLine(const base::Error& error);

}  // namespace settings::errors
