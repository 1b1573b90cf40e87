// The OpenSSL 3 curve backend: EC_POINT arithmetic on the group NID_sm2 and BIGNUM
// Montgomery arithmetic modulo n.
//
// Secret scalars only take constant-time paths: EC_POINT_mul with a single scalar runs
// OpenSSL's Montgomery ladder (cofactor 1), products and inverses run on Montgomery
// words with BN_FLG_CONSTTIME (the inverse by Fermat, BN_mod_exp_mont_consttime), and
// the additive operations modulo n are done here on 64-bit limbs without branches,
// because BN_add / BN_sub trim their results in time that depends on the value.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include "keykit/curve/backends.h"
#include "keykit/curve/sm2_params.h"

namespace keykit::curve::openssl_backend {
namespace {

// ---- Constant-time arithmetic on four little-endian 64-bit limbs. ----

using Limbs = std::array<std::uint64_t, 4>;

Limbs Load(const U256& a) {
  Limbs out{};
  for (std::size_t i = 0; i < 32; ++i) {
    out[3 - i / 8] |= static_cast<std::uint64_t>(a[i]) << (8 * (7 - i % 8));
  }
  return out;
}

U256 Store(const Limbs& a) {
  U256 out{};
  for (std::size_t i = 0; i < 32; ++i) {
    out[i] = static_cast<std::uint8_t>(a[3 - i / 8] >> (8 * (7 - i % 8)));
  }
  return out;
}

// r = a + b; returns the carry (0 or 1).
std::uint64_t AddLimbs(Limbs& r, const Limbs& a, const Limbs& b) {
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t sum = a[i] + b[i];
    const std::uint64_t c1 = sum < a[i];
    r[i] = sum + carry;
    carry = c1 | (r[i] < sum);
  }
  return carry;
}

// r = a - b; returns the borrow (0 or 1).
std::uint64_t SubLimbs(Limbs& r, const Limbs& a, const Limbs& b) {
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const std::uint64_t diff = a[i] - b[i];
    const std::uint64_t b1 = a[i] < b[i];
    r[i] = diff - borrow;
    borrow = b1 | (diff < borrow);
  }
  return borrow;
}

// mask is all ones or zero: picks `if_set` or `if_clear` without a branch.
Limbs Select(std::uint64_t mask, const Limbs& if_set, const Limbs& if_clear) {
  Limbs out{};
  for (std::size_t i = 0; i < 4; ++i) out[i] = (if_set[i] & mask) | (if_clear[i] & ~mask);
  return out;
}

const Limbs& OrderLimbs() {
  static const Limbs n = Load(kOrderN);
  return n;
}

// Any 256-bit value is below 2n, so one conditional subtraction reduces it.
Limbs Reduce(const Limbs& a) {
  Limbs t{};
  const std::uint64_t borrow = SubLimbs(t, a, OrderLimbs());
  return Select(0 - borrow, a, t);
}

// ---- OpenSSL objects. ----

[[noreturn]] void Throw(const char* what) {
  ERR_clear_error();
  throw std::runtime_error(std::string("curve: ") + what + " failed");
}

struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

struct PointFree {
  void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
using PointPtr = std::unique_ptr<EC_POINT, PointFree>;

// The group is built once and only read afterwards, which OpenSSL allows across threads.
const EC_GROUP* Group() {
  static const EC_GROUP* const group = [] {
    EC_GROUP* g = EC_GROUP_new_by_curve_name(NID_sm2);
    if (g == nullptr) Throw("EC_GROUP_new_by_curve_name(NID_sm2)");
    return g;
  }();
  return group;
}

// One BN_CTX per thread: a BN_CTX must never be shared between threads.
BN_CTX* Ctx() {
  thread_local const std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(),
                                                                         &BN_CTX_free);
  if (ctx == nullptr) Throw("BN_CTX_new");
  return ctx.get();
}

BnPtr NewBn() {
  BnPtr bn(BN_new());
  if (bn == nullptr) Throw("BN_new");
  return bn;
}

BnPtr ToBn(const U256& value, bool secret) {
  BnPtr bn(BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr));
  if (bn == nullptr) Throw("BN_bin2bn");
  if (secret) BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

U256 FromBn(const BIGNUM* bn) {
  U256 out{};
  if (BN_bn2binpad(bn, out.data(), static_cast<int>(out.size())) != 32) Throw("BN_bn2binpad");
  return out;
}

const BIGNUM* OrderBn() {
  static const BIGNUM* const n = ToBn(kOrderN, false).release();
  return n;
}

// Montgomery context of n, built once and only read afterwards (OpenSSL's API takes it
// non-const even where it only reads it).
BN_MONT_CTX* OrderMont() {
  static BN_MONT_CTX* const mont = [] {
    BN_MONT_CTX* m = BN_MONT_CTX_new();
    if (m == nullptr || BN_MONT_CTX_set(m, OrderBn(), Ctx()) != 1) Throw("BN_MONT_CTX_set");
    return m;
  }();
  return mont;
}

PointPtr NewPoint() {
  PointPtr point(EC_POINT_new(Group()));
  if (point == nullptr) Throw("EC_POINT_new");
  return point;
}

bool BelowFieldPrime(const U256& v) {
  return std::memcmp(v.data(), kFieldPrime.data(), v.size()) < 0;
}

// The EC_POINT of `p`, or null when p is not a point of the curve.
PointPtr ToPoint(const AffinePoint& p) {
  PointPtr point = NewPoint();
  if (p.infinity) {
    if (EC_POINT_set_to_infinity(Group(), point.get()) != 1) Throw("EC_POINT_set_to_infinity");
    return point;
  }
  if (!BelowFieldPrime(p.x) || !BelowFieldPrime(p.y)) return nullptr;
  const BnPtr x = ToBn(p.x, false);
  const BnPtr y = ToBn(p.y, false);
  // Refuses points off the curve.
  if (EC_POINT_set_affine_coordinates(Group(), point.get(), x.get(), y.get(), Ctx()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return point;
}

PointPtr ToCurvePoint(const AffinePoint& p) {
  PointPtr point = ToPoint(p);
  if (point == nullptr) throw std::invalid_argument("curve: point is not on the curve");
  return point;
}

AffinePoint FromPoint(const EC_POINT* point) {
  AffinePoint out;
  if (EC_POINT_is_at_infinity(Group(), point) == 1) {
    out.infinity = true;
    return out;
  }
  const BnPtr x = NewBn();
  const BnPtr y = NewBn();
  if (EC_POINT_get_affine_coordinates(Group(), point, x.get(), y.get(), Ctx()) != 1) {
    Throw("EC_POINT_get_affine_coordinates");
  }
  out.x = FromBn(x.get());
  out.y = FromBn(y.get());
  return out;
}

}  // namespace

AffinePoint MulBase(const U256& k) {
  const BnPtr scalar = ToBn(k, true);
  PointPtr r = NewPoint();
  // A lone generator scalar always takes the ladder, whatever the flags.
  if (EC_POINT_mul(Group(), r.get(), scalar.get(), nullptr, nullptr, Ctx()) != 1) {
    Throw("EC_POINT_mul");
  }
  return FromPoint(r.get());
}

bool MulBaseXAndInverse(const U256& k, const U256& a, U256& kg_x, U256& a_inverse) {
  kg_x = MulBase(k).x;
  return ScalarInverse(a, a_inverse);
}

AffinePoint Mul(const AffinePoint& p, const U256& k) {
  if (p.infinity) return AffinePoint{.infinity = true};
  const PointPtr point = ToCurvePoint(p);
  const BnPtr scalar = ToBn(k, true);
  PointPtr r = NewPoint();
  // One point and one scalar: the ladder as well.
  if (EC_POINT_mul(Group(), r.get(), nullptr, point.get(), scalar.get(), Ctx()) != 1) {
    Throw("EC_POINT_mul");
  }
  return FromPoint(r.get());
}

AffinePoint Add(const AffinePoint& a, const AffinePoint& b) {
  const PointPtr pa = ToCurvePoint(a);
  const PointPtr pb = ToCurvePoint(b);
  PointPtr r = NewPoint();
  if (EC_POINT_add(Group(), r.get(), pa.get(), pb.get(), Ctx()) != 1) Throw("EC_POINT_add");
  return FromPoint(r.get());
}

AffinePoint MulBaseAdd(const U256& k, const AffinePoint& p) {
  const PointPtr point = ToCurvePoint(p);
  const BnPtr scalar = ToBn(k, true);
  PointPtr r = NewPoint();
  if (EC_POINT_mul(Group(), r.get(), scalar.get(), nullptr, nullptr, Ctx()) != 1)
    Throw("EC_POINT_mul");
  if (EC_POINT_add(Group(), r.get(), r.get(), point.get(), Ctx()) != 1) Throw("EC_POINT_add");
  return FromPoint(r.get());
}

std::vector<AffinePoint> MulBaseAddMany(std::span<const U256> ks, const AffinePoint& p) {
  // OpenSSL 3 keeps no batch conversion outside its deprecated API, and its ladder costs
  // some hundred inversions: each point on its own.
  std::vector<AffinePoint> out;
  out.reserve(ks.size());
  for (const U256& k : ks) out.push_back(openssl_backend::MulBaseAdd(k, p));
  return out;
}

AffinePoint DoubleMulVartime(const U256& a, const AffinePoint& p, const U256& b) {
  if (p.infinity) return MulBase(a);
  const PointPtr point = ToCurvePoint(p);
  const BnPtr sa = ToBn(a, false);
  const BnPtr sb = ToBn(b, false);
  PointPtr r = NewPoint();
  if (EC_POINT_mul(Group(), r.get(), sa.get(), point.get(), sb.get(), Ctx()) != 1) {
    Throw("EC_POINT_mul");
  }
  return FromPoint(r.get());
}

bool DoubleMulXEqualsVartime(const U256& a, const AffinePoint& p, const U256& b,
                             const U256& x_mod_n) {
  const AffinePoint sum = openssl_backend::DoubleMulVartime(a, p, b);
  return !sum.infinity && ScalarReduce(sum.x) == x_mod_n;
}

// OpenSSL's own multiplication gains nothing from a table kept outside it.
PreparedPoint PreparePoint(const AffinePoint& p) { return {p, {}}; }

bool DoubleMulXEqualsVartime(const U256& a, const PreparedPoint& p, const U256& b,
                             const U256& x_mod_n) {
  return openssl_backend::DoubleMulXEqualsVartime(a, p.point, b, x_mod_n);
}

bool IsOnCurve(const AffinePoint& p) { return !p.infinity && ToPoint(p) != nullptr; }

std::optional<AffinePoint> DecompressPoint(bool y_odd, const U256& x) {
  if (!BelowFieldPrime(x)) return std::nullopt;
  const BnPtr bn_x = ToBn(x, false);
  PointPtr point = NewPoint();
  if (EC_POINT_set_compressed_coordinates(Group(), point.get(), bn_x.get(), y_odd ? 1 : 0, Ctx()) !=
      1) {
    ERR_clear_error();
    return std::nullopt;
  }
  return FromPoint(point.get());
}

U256 ScalarReduce(const U256& a) { return Store(Reduce(Load(a))); }

U256 ScalarAdd(const U256& a, const U256& b) {
  Limbs sum{};
  Limbs reduced{};
  const std::uint64_t carry = AddLimbs(sum, Reduce(Load(a)), Reduce(Load(b)));
  const std::uint64_t borrow = SubLimbs(reduced, sum, OrderLimbs());
  // The sum is below 2n: subtract n when it overflowed 2^256 or is not below n.
  return Store(Select(0 - (carry | (borrow ^ 1)), reduced, sum));
}

U256 ScalarSub(const U256& a, const U256& b) {
  Limbs diff{};
  Limbs wrapped{};
  const std::uint64_t borrow = SubLimbs(diff, Reduce(Load(a)), Reduce(Load(b)));
  AddLimbs(wrapped, diff, OrderLimbs());
  return Store(Select(0 - borrow, wrapped, diff));
}

U256 ScalarMul(const U256& a, const U256& b) {
  const BnPtr x = ToBn(ScalarReduce(a), true);
  const BnPtr y = ToBn(ScalarReduce(b), true);
  BnPtr t = NewBn();
  BN_set_flags(t.get(), BN_FLG_CONSTTIME);
  // x·y·R⁻¹, then times R² and R⁻¹ once more: x·y mod n, all on Montgomery words.
  if (BN_mod_mul_montgomery(t.get(), x.get(), y.get(), OrderMont(), Ctx()) != 1 ||
      BN_to_montgomery(t.get(), t.get(), OrderMont(), Ctx()) != 1) {
    Throw("BN_mod_mul_montgomery");
  }
  return FromBn(t.get());
}

bool ScalarInverse(const U256& a, U256& out) {
  out = U256{};
  const U256 reduced = ScalarReduce(a);
  if (ScalarIsZero(reduced)) return false;
  static const BIGNUM* const exponent = [] {
    BnPtr e(BN_dup(OrderBn()));
    if (e == nullptr || BN_sub_word(e.get(), 2) != 1) Throw("BN_sub_word");
    return e.release();
  }();
  const BnPtr x = ToBn(reduced, true);
  BnPtr r = NewBn();
  BN_set_flags(r.get(), BN_FLG_CONSTTIME);
  // Fermat: a^(n-2) = a^-1 mod the prime n.
  if (BN_mod_exp_mont_consttime(r.get(), x.get(), exponent, OrderBn(), Ctx(), OrderMont()) != 1) {
    Throw("BN_mod_exp_mont_consttime");
  }
  out = FromBn(r.get());
  return true;
}

bool ScalarIsZero(const U256& a) {
  const Limbs r = Reduce(Load(a));
  return (r[0] | r[1] | r[2] | r[3]) == 0;
}

bool ScalarIsBelowOrder(const U256& a) {
  Limbs t{};
  return SubLimbs(t, Load(a), OrderLimbs()) == 1;
}

}  // namespace keykit::curve::openssl_backend
