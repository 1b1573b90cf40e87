#include "keykit/curve/native/divstep_inverse.h"

namespace keykit::curve::native {
namespace {

using i64 = std::int64_t;
__extension__ using i128 = __int128;

// The half-delta divstep on (ζ, f, g), with ζ = −(δ + 1/2):
//   δ > 0 and g odd: (δ, f, g) → (1 − δ, g, (g − f)/2)
//   g odd:           (δ, f, g) → (1 + δ, f, (g + f)/2)
//   g even:          (δ, f, g) → (1 + δ, f, g/2)
// 590 of them bring any odd f and any g below 2^256 to g = 0, f = ±gcd.
constexpr int kStepsPerBatch = 59;
constexpr int kBatches = 10;

// 2^62·[f'; g'] = [u v; q r]·[f; g] after a batch.
struct Transition {
  i64 u, v, q, r;
};

// Runs one batch on the low bits of f and g (each step looks one bit further up, so
// 59 steps need only the low 59 bits) and returns the new ζ. The f row is doubled each
// step instead of halving the g row; starting it at 8 = 2^3 scales the matrix by 2^62.
std::uint64_t RunBatch(std::uint64_t zeta, std::uint64_t f, std::uint64_t g, Transition& t) {
  std::uint64_t u = 8, v = 0, q = 0, r = 8;
  for (int i = 0; i < kStepsPerBatch; ++i) {
    std::uint64_t swap =
        Barrier(static_cast<std::uint64_t>(static_cast<i64>(zeta) >> 63));  // δ > 0
    std::uint64_t odd = MaskFromBit(g & 1);
    // Conditionally negate f's row, add it to g's row when g is odd.
    std::uint64_t x = (f ^ swap) - swap, y = (u ^ swap) - swap, z = (v ^ swap) - swap;
    g += x & odd;
    q += y & odd;
    r += z & odd;
    swap &= odd;
    zeta = (zeta ^ swap) - 1;  // ζ − 1, or −ζ − 2 on a swap
    // On a swap the old g (now g − f) is added back to f: f becomes the old g.
    f += g & swap;
    u += q & swap;
    v += r & swap;
    g >>= 1;
    u <<= 1;
    v <<= 1;
  }
  t = {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
  return zeta;
}

// [x; y] = ([u v; q r]·[x; y] + [mx; my]·m) / 2^62, exactly: the caller has chosen mx and
// my so that the low 62 bits are zero.
void ApplyMatrix(const Transition& t, Signed62& x, Signed62& y, i64 mx, i64 my, const Signed62& m) {
  i128 cx = 0, cy = 0;
  for (int i = 0; i < 5; ++i) {
    cx += static_cast<i128>(t.u) * x.v[i] + static_cast<i128>(t.v) * y.v[i] +
          static_cast<i128>(m.v[i]) * mx;
    cy += static_cast<i128>(t.q) * x.v[i] + static_cast<i128>(t.r) * y.v[i] +
          static_cast<i128>(m.v[i]) * my;
    if (i > 0) {
      x.v[i - 1] = static_cast<i64>(static_cast<std::uint64_t>(cx) & kLimb62Mask);
      y.v[i - 1] = static_cast<i64>(static_cast<std::uint64_t>(cy) & kLimb62Mask);
    }
    cx >>= 62;
    cy >>= 62;
  }
  x.v[4] = static_cast<i64>(cx);
  y.v[4] = static_cast<i64>(cy);
}

// [f; g] = [u v; q r]·[f; g] / 2^62 (the batch made the low 62 bits zero).
void ApplyToFg(const Transition& t, Signed62& f, Signed62& g, const DivstepModulus& mod) {
  ApplyMatrix(t, f, g, 0, 0, mod.m);
}

// [d; e] = [u v; q r]·[d; e] / 2^62 mod m, keeping f ≡ d·x and g ≡ e·x. On entry and exit
// d and e lie in (−2m, m): a negative input is first lifted by m (folded into the
// multiple of m added), and the multiple is chosen to clear the low 62 bits.
void ApplyToDe(const Transition& t, Signed62& d, Signed62& e, const DivstepModulus& mod) {
  using u64 = std::uint64_t;
  const u64 d_neg = static_cast<u64>(d.v[4] >> 63), e_neg = static_cast<u64>(e.v[4] >> 63);
  const u64 u = static_cast<u64>(t.u), v = static_cast<u64>(t.v);
  const u64 q = static_cast<u64>(t.q), r = static_cast<u64>(t.r);
  u64 md = (u & d_neg) + (v & e_neg);
  u64 me = (q & d_neg) + (r & e_neg);
  const u64 d0 = static_cast<u64>(d.v[0]), e0 = static_cast<u64>(e.v[0]);
  md -= (mod.m_inv62 * (u * d0 + v * e0) + md) & kLimb62Mask;
  me -= (mod.m_inv62 * (q * d0 + r * e0) + me) & kLimb62Mask;
  ApplyMatrix(t, d, e, static_cast<i64>(md), static_cast<i64>(me), mod.m);
}

// Up to 62 divsteps of the original (δ) form on the low bits of f and g, in variable time,
// with η = −δ: runs of zeros of g are shifted out at once, and each step with g odd
// cancels up to 6 (after a swap) or 4 low bits of g with one multiple of f instead of one
// bit at a time. Same matrix scaling as RunBatch: 2^62·[f'; g'] = [u v; q r]·[f; g].
// Cut into steps, so that two batches can advance side by side.
//
// kAlone: the batch of an inversion on its own, which waits on each step's latency. After
// a swap, f² and f·g are then taken from g before its shift (g_raw² >> 2·zeros and
// (g_raw·g) >> zeros have the same low bits once 2·zeros + 6 ≤ 64), so that the products
// start with the count of zeros instead of after it: 1.02 times faster alone, but its extra
// products slow two interleaved batches, whose steps fill each other's waits.
template <bool kAlone>
struct VartimeBatch {
  std::uint64_t f, g;
  std::int64_t eta;
  std::uint64_t u = 1, v = 0, q = 0, r = 1;
  int left = 62;

  // One run of zeros and one cancellation; false once the batch's 62 divsteps are done.
  [[gnu::always_inline]] bool Step() {
    const std::uint64_t g_raw = g;
    // The sentinel bits above `left` stop the count at the batch's end.
    const int zeros = __builtin_ctzll(g | (~std::uint64_t{0} << left));
    g >>= zeros;
    u <<= zeros;
    v <<= zeros;
    eta -= zeros;
    left -= zeros;
    if (left == 0) return false;
    // f and g are odd here. No more than `left` bits are cancelled, and no more than
    // η + 1 before η changes sign again.
    std::uint64_t w = 0;
    if (eta < 0) {
      eta = -eta;
      std::uint64_t tmp = f;
      f = g;
      g = 0 - tmp;
      tmp = u;
      u = q;
      q = 0 - tmp;
      tmp = v;
      v = r;
      r = 0 - tmp;
      const int limit = static_cast<int>(eta) + 1 > left ? left : static_cast<int>(eta) + 1;
      const std::uint64_t mask = (~std::uint64_t{0} >> (64 - limit)) & 63u;
      // −g/f mod 2^6: f·(f² − 2) is −f^−1 mod 2^6 for odd f.
      if (kAlone && zeros <= 29) {
        const std::uint64_t f_squared = (g_raw * g_raw) >> (2 * zeros);
        w = (((g_raw * g) >> zeros) * (f_squared - 2)) & mask;
      } else {
        w = (f * g * (f * f - 2)) & mask;
      }
    } else {
      const int limit = static_cast<int>(eta) + 1 > left ? left : static_cast<int>(eta) + 1;
      const std::uint64_t mask = (~std::uint64_t{0} >> (64 - limit)) & 15u;
      // f + ((f + 1) & 4)·2 is f^−1 mod 2^4 for odd f.
      w = f + (((f + 1) & 4) << 1);
      w = (0 - w * g) & mask;
    }
    g += f * w;
    q += u * w;
    r += v * w;
    return true;
  }

  Transition Matrix() const {
    return {static_cast<i64>(u), static_cast<i64>(v), static_cast<i64>(q), static_cast<i64>(r)};
  }
};

// Carries limbs 0–3 back into [0, 2^62); limb 4 keeps the sign.
void Normalize(Signed62& a) {
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 62;
    a.v[i] = static_cast<i64>(static_cast<std::uint64_t>(a.v[i]) & kLimb62Mask);
  }
}

// a + (m if mask).
void AddModulusIf(Signed62& a, std::uint64_t mask, const DivstepModulus& mod) {
  for (int i = 0; i < 5; ++i)
    a.v[i] += static_cast<i64>(static_cast<std::uint64_t>(mod.m.v[i]) & mask);
  Normalize(a);
}

// −a if mask.
void NegateIf(Signed62& a, std::uint64_t mask) {
  for (i64& limb : a.v) limb = static_cast<i64>((static_cast<std::uint64_t>(limb) ^ mask) - mask);
  Normalize(a);
}

inline std::uint64_t SignMask(const Signed62& a) {
  return static_cast<std::uint64_t>(a.v[4] >> 63);
}

Limbs LimbsFromSigned62(const Signed62& a) {
  auto w = [&](int i) { return static_cast<std::uint64_t>(a.v[i]); };
  return {w(0) | (w(1) << 62), (w(1) >> 2) | (w(2) << 60), (w(2) >> 4) | (w(3) << 58),
          (w(3) >> 6) | (w(4) << 56)};
}

}  // namespace

Limbs DivstepInvert(const Limbs& x, const DivstepModulus& mod) {
  Signed62 f = mod.m;
  Signed62 g = Signed62FromLimbs(x);
  Signed62 d = {{0, 0, 0, 0, 0}};
  Signed62 e = {{1, 0, 0, 0, 0}};
  std::uint64_t zeta = static_cast<std::uint64_t>(-1);  // δ = 1/2
  for (int batch = 0; batch < kBatches; ++batch) {
    Transition t;
    zeta =
        RunBatch(zeta, static_cast<std::uint64_t>(f.v[0]), static_cast<std::uint64_t>(g.v[0]), t);
    ApplyToDe(t, d, e, mod);
    ApplyToFg(t, f, g, mod);
  }
  // Now g = 0 and f = ±1 (x invertible) or f = m (x = 0, and d = 0). x^−1 = d·f.
  AddModulusIf(d, SignMask(d), mod);  // (−2m, m) → (−m, m)
  NegateIf(d, SignMask(f));
  AddModulusIf(d, SignMask(d), mod);  // → [0, m)
  return LimbsFromSigned62(d);
}

namespace {

// The state of one variable-time inversion, batch by batch; kAlone as for VartimeBatch.
template <bool kAlone>
struct VartimeRun {
  using Batch = VartimeBatch<kAlone>;

  const DivstepModulus* mod;
  Signed62 f, g, d, e;
  std::int64_t eta = -1;  // δ = 1

  VartimeRun(const Limbs& x, const DivstepModulus& m)
      : mod(&m), f(m.m), g(Signed62FromLimbs(x)), d{{0, 0, 0, 0, 0}}, e{{1, 0, 0, 0, 0}} {}

  bool Done() const { return (g.v[0] | g.v[1] | g.v[2] | g.v[3] | g.v[4]) == 0; }

  Batch Start() const {
    return {static_cast<std::uint64_t>(f.v[0]), static_cast<std::uint64_t>(g.v[0]), eta};
  }

  void Finish(const Batch& batch) {
    eta = batch.eta;
    const Transition t = batch.Matrix();
    ApplyToDe(t, d, e, *mod);
    ApplyToFg(t, f, g, *mod);
  }

  void Advance() {
    Batch batch = Start();
    while (batch.Step()) {
    }
    Finish(batch);
  }

  // As in DivstepInvert: f = ±1, or f = m and d = 0 for x = 0.
  Limbs Result() {
    AddModulusIf(d, SignMask(d), *mod);
    NegateIf(d, SignMask(f));
    AddModulusIf(d, SignMask(d), *mod);
    return LimbsFromSigned62(d);
  }
};

}  // namespace

Limbs DivstepInvertVartime(const Limbs& x, const DivstepModulus& mod) {
  VartimeRun<true> run(x, mod);
  while (!run.Done()) run.Advance();
  return run.Result();
}

void DivstepInvertVartimePair(const Limbs& x, const DivstepModulus& mx, const Limbs& y,
                              const DivstepModulus& my, Limbs& x_inv, Limbs& y_inv) {
  VartimeRun<false> a(x, mx), b(y, my);
  while (!a.Done() && !b.Done()) {
    // The steps of both batches alternate, so that each fills the other's waits.
    VartimeBatch<false> batch_a = a.Start(), batch_b = b.Start();
    bool more_a = true, more_b = true;
    while (more_a && more_b) {
      more_a = batch_a.Step();
      more_b = batch_b.Step();
    }
    while (more_a) more_a = batch_a.Step();
    while (more_b) more_b = batch_b.Step();
    a.Finish(batch_a);
    b.Finish(batch_b);
  }
  while (!a.Done()) a.Advance();
  while (!b.Done()) b.Advance();
  x_inv = a.Result();
  y_inv = b.Result();
}

}  // namespace keykit::curve::native
