// The curve backends, each under its own namespace so that both are linked into the
// library and tests can compare them directly. curve.h's functions forward to the one
// that the WALLETD_CURVE build option selects (curve.cpp).
#pragma once

#include "keykit/curve/curve.h"

namespace keykit::curve {

// OpenSSL 3 BIGNUM / EC_POINT arithmetic on the group NID_sm2 (openssl_curve.cpp).
namespace openssl_backend {
#include "keykit/curve/backend_api.inc"
// curve::DecompressPoint, which both builds take from here.
std::optional<AffinePoint> DecompressPoint(bool y_odd, const U256& x);
}  // namespace openssl_backend

// Dedicated field and group arithmetic for the SM2 curve (native/*.cpp).
namespace native_backend {
#include "keykit/curve/backend_api.inc"
}  // namespace native_backend

}  // namespace keykit::curve
