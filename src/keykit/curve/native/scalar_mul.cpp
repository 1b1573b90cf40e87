#include "keykit/curve/native/scalar_mul.h"

#include "keykit/curve/native/base_table.h"
#include "keykit/curve/native/divstep_inverse.h"
#include "keykit/curve/native/recode.h"
#include "keykit/curve/native/scalar.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#define KEYKIT_CURVE_SCAN_AVX512 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace keykit::curve::native {
namespace {

// Equality mask of two small public-or-secret integers, without branches.
inline u64 SmallEqualMask(u64 a, u64 b) {
  u64 d = a ^ b;
  return MaskFromBit(1 ^ ((d | (0 - d)) >> 63));
}

// Entry `index` of a window of the 6-bit comb into limbs (all eight written), reading every
// entry so that the memory access pattern does not depend on the index.
inline void ScanWindow(const std::uint64_t (*entries)[8], u64 index, u64 (&limbs)[8]) {
#if defined(__SSE2__)
  // Comparing the index in vector lanes halves the instruction count against a scalar
  // mask per entry.
  const __m128i want = _mm_set1_epi32(static_cast<int>(index));  // below 32
  const __m128i one = _mm_set1_epi32(1);
  __m128i at = _mm_setzero_si128();
  __m128i acc[4] = {at, at, at, at};
  const auto* vectors = reinterpret_cast<const __m128i*>(entries);
  for (int j = 0; j < kBaseEntries; ++j) {
    const __m128i mask = _mm_cmpeq_epi32(at, want);
    for (int l = 0; l < 4; ++l) {
      acc[l] = _mm_or_si128(acc[l], _mm_and_si128(mask, _mm_load_si128(vectors + 4 * j + l)));
    }
    at = _mm_add_epi32(at, one);
  }
  for (int l = 0; l < 4; ++l) _mm_storeu_si128(reinterpret_cast<__m128i*>(limbs + 2 * l), acc[l]);
#else
  for (u64& limb : limbs) limb = 0;
  for (int j = 0; j < kBaseEntries; ++j) {
    u64 mask = SmallEqualMask(index, static_cast<u64>(j));
    for (int l = 0; l < 8; ++l) limbs[l] |= entries[j][l] & mask;
  }
#endif
}

#if defined(KEYKIT_CURVE_SCAN_AVX512)
// Whether the processor has AVX-512F and DQ (CPUID leaf 7, EBX bits 16 and 17) and the
// system saves their registers (XCR0: the SSE, AVX and three AVX-512 states). Scans before
// this is initialised see false and take the SSE path, which gives the same entries.
const bool kScanHasAvx512 = [] {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0 || (ecx & bit_OSXSAVE) == 0) return false;
  unsigned xcr0 = 0, xcr0_high = 0;
  asm("xgetbv" : "=a"(xcr0), "=d"(xcr0_high) : "c"(0));
  constexpr unsigned kStates = 0xE6;  // SSE, AVX, opmask, upper ZMM halves, ZMM16–31
  if ((xcr0 & kStates) != kStates) return false;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  return (ebx & bit_AVX512F) != 0 && (ebx & bit_AVX512DQ) != 0;
}();

// ScanWindow with one 512-bit register per entry: per entry a compare of the lane counter
// into a mask register and a merge of the entry under that mask, where the SSE scan needs
// ten instructions. Every entry is loaded whole and unmasked into a register first (a
// masked load of a missed entry may skip its memory; the empty asm keeps the compiler from
// folding the load into the masked merge), so the access pattern stays that of the SSE
// scan. Exactly one entry matches an index below 64, so the merge is the selection. It
// reads the comb of 7-bit windows (base_table.h).
[[gnu::target("avx512f,avx512dq"), gnu::always_inline]] inline void ScanWindowAvx512(
    const std::uint64_t (*entries)[8], u64 index, u64 (&limbs)[8]) {
  const __m512i want = _mm512_set1_epi64(static_cast<long long>(index));
  const __m512i one = _mm512_set1_epi64(1);
  __m512i at = _mm512_setzero_si512();
  __m512i acc = _mm512_setzero_si512();
#pragma GCC unroll 64
  for (int j = 0; j < kWideBaseEntries; ++j) {
    __m512i entry = _mm512_load_si512(entries[j]);
    __asm__("" : "+v"(entry));
    acc = _mm512_mask_mov_epi64(acc, _mm512_cmpeq_epi64_mask(at, want), entry);
    at = _mm512_add_epi64(at, one);
    __asm__("" : "+v"(at));  // a running count, not 64 constants built one by one
  }
  _mm512_storeu_si512(limbs, acc);
}

#endif

// ±(2·index + 1)·2^(w·window)·G from the scanned limbs of entry `index` of a comb of w-bit
// windows and the digit's sign.
[[gnu::always_inline]] inline AffineFe EntryOfDigit(const u64 (&limbs)[8], const OddDigit& d) {
  AffineFe r;
  for (int l = 0; l < 4; ++l) {
    r.x.v[l] = limbs[l];
    r.y.v[l] = limbs[4 + l];
  }
  r.y = FeSelect(d.neg_mask, FeNeg(r.y), r.y);
  return r;
}

// The one odd scalar whose sum below the comb's top window is the top entry itself, and
// its product. Below the top window the sum is A = k − d·2^252 with |A| < 2^252, and the
// top digit d is 1, 3, …, 15, so E = d·2^252 < n. A ≡ −E needs k ≡ 0, which only k = n
// (from k = 0) meets, and the sum's Z = 0 is infinity then. A ≡ E needs k ≡ 2E (mod n);
// with 0 < k ≤ n and 2E < 2n that is k = 2E (A = E, too large) or k = 2E − n (A = E − n),
// and |E − n| < 2^252 holds for d = 15 alone: k = 30·2^252 − n, k·G = 2·(15·2^252·G).
constexpr Limbs kTopDoublingScalar = {0xAC440BF6C62ABEDDull, 0x8DFC2094DE39FAD4ull, 0,
                                      0xE000000100000000ull};
constexpr AffineFe kTopDoublingPoint = {FeFromInt({0x7402D2A07238391Aull, 0xAAD66CA437F14068ull,
                                                   0x7BDE91520A145D35ull, 0x7A6CEDE3282BCA75ull}),
                                        FeFromInt({0xACE1BB5344373035ull, 0x29B008613DDF3EE7ull,
                                                   0x43D722EBE7B6F9D1ull, 0x37B8B42C46E19EE1ull})};

// The comb's sum for the odd scalar k, from the sum of all windows' entries: its one
// doubling case (k = kTopDoublingScalar), where the distinct top sum gives Z = 0.
[[gnu::always_inline]] inline JacobianPoint WithTopDoubling(const JacobianPoint& sum,
                                                            const Limbs& k) {
  return JacobianSelect(EqualMask(k, kTopDoublingScalar), FromAffine(kTopDoublingPoint), sum);
}

// The comb's sums over the windows' entries for the odd scalar k, the top one with no case
// selection too. Each window is scanned before the sum ahead of its own, so that its loads
// and vector work run beside that sum's scalar products and its entry is ready when its sum
// starts. (CombSumsAvx512 is the same loop over the AVX-512 scan: a template over the scan
// would be compiled for the default target, into which the AVX-512 scan cannot inline.)
inline JacobianPoint CombSums(const Limbs& k) {
  OddDigit digits[kBaseWindows];
  RecodeOddWindows<kBaseWindowBits, kBaseWindows>(k, digits);
  u64 limbs[2][8];
  ScanWindow(kBaseTable[0], digits[0].index, limbs[0]);
  ScanWindow(kBaseTable[1], digits[1].index, limbs[1]);
  JacobianPoint acc = FromAffine(EntryOfDigit(limbs[0], digits[0]));
  for (int i = 1; i < kBaseWindows; ++i) {
    const AffineFe entry = EntryOfDigit(limbs[i & 1], digits[i]);
    if (i + 1 < kBaseWindows) {
      ScanWindow(kBaseTable[i + 1], digits[i + 1].index, limbs[(i + 1) & 1]);
    }
    PointAddMixedDistinctInPlace(acc, entry);
  }
  return WithTopDoubling(acc, k);
}

// k for odd k, else n − k (odd for k below n, and n for k = 0), with the mask that says
// the product must be negated.
inline Limbs OddScalar(const Limbs& k, u64& negate_mask) {
  Limbs n_minus_k{};
  Sub256(n_minus_k, kGroupOrder, k);
  negate_mask = MaskFromBit(1 ^ (k[0] & 1));
  return Select(negate_mask, n_minus_k, k);
}

constexpr int kVarWindowBits = 5;
constexpr int kVarWindows = 52;  // 5·52 = 260 bits
constexpr int kVarEntries = 1 << (kVarWindowBits - 1);

inline JacobianPoint LookupVar(const JacobianPoint (&table)[kVarEntries], const SignedDigit& d) {
  JacobianPoint r = kJacobianInfinity;
  for (int j = 0; j < kVarEntries; ++j) {
    u64 mask = SmallEqualMask(d.abs, static_cast<u64>(j + 1));
    r = JacobianSelect(mask, table[j], r);
  }
  r.y = FeSelect(d.neg_mask, FeNeg(r.y), r.y);
  return r;
}

// ±(|digit|)·P from a table of odd multiples, for a non-zero width-w NAF digit.
inline AffineFe OddEntryVartime(const AffineFe* odd, int digit) {
  AffineFe r = odd[((digit < 0 ? -digit : digit) - 1) / 2];
  if (digit < 0) r.y = FeNeg(r.y);
  return r;
}

// ±(|digit|)·G from the build-time odd multiples, for a non-zero width-12 NAF digit.
inline AffineFe BaseOddEntryVartime(int digit) {
  const std::uint64_t* e = kBaseOddMultiples[((digit < 0 ? -digit : digit) - 1) / 2];
  AffineFe r;
  for (int l = 0; l < 4; ++l) {
    r.x.v[l] = e[l];
    r.y.v[l] = e[4 + l];
  }
  if (digit < 0) r.y = FeNeg(r.y);
  return r;
}

// (2j + 1)·P for j below `count`, for a finite P: P's double and P share one Z, and every
// further odd multiple is the co-Z sum of the last one and the double, which the sum
// brings to its own Z. No sum meets equal or opposite points: (2j + 1)·P = ±2P would need
// (2j − 1)·P or (2j + 3)·P to be infinity, far below the prime order. z_ratio[j] is
// odd[j]'s Z over odd[j − 1]'s.
void OddMultiplesCoZ(const JacobianPoint& p, JacobianPoint* odd, Fe* z_ratio, int count) {
  JacobianPoint twice = PointDoubleCoZ(p, odd[0]);
  for (int j = 1; j < count; ++j) odd[j] = PointAddCoZ(twice, odd[j - 1], z_ratio[j]);
}

constexpr DivstepModulus kFieldDivstep = DivstepModulus::From(kFieldPrime);
constexpr Limbs kR3 = Fp::Mul(Fp::kR2, Fp::kR2);  // 2^768 mod p

// The odd multiples of a public affine P, affine. Each Z is the one before times a known
// ratio, so one inversion of the last Z gives every inverse by one product each (against
// three of BatchToAffine), and entry 0 is P itself. P is public, so the inversion runs in
// variable time; its plain result times R^3 is the Montgomery form of the inverse.
template <int kCount>
void OddMultiplesAffineVartime(const AffineFe& p, AffineFe (&odd)[kCount]) {
  JacobianPoint chain[kCount];
  Fe z_ratio[kCount];
  OddMultiplesCoZ(FromAffine(p), chain, z_ratio, kCount);
  Fe zinv = FeMul({DivstepInvertVartime(chain[kCount - 1].z.v, kFieldDivstep)}, {kR3});
  for (int j = kCount - 1; j > 0; --j) {
    const Fe zinv2 = FeSqr(zinv);
    odd[j] = {FeMul(chain[j].x, zinv2), FeMul(chain[j].y, FeMul(zinv2, zinv))};
    if (j > 1) zinv = FeMul(zinv, z_ratio[j]);
  }
  odd[0] = p;
}

#if defined(KEYKIT_CURVE_SCAN_AVX512)
// ScanWindowAvx512 as a function of the default target's callers (the test hook).
[[gnu::target("avx512f,avx512dq")]] void ScanWindowAvx512Call(const std::uint64_t (*entries)[8],
                                                              u64 index, u64 (&limbs)[8]) {
  ScanWindowAvx512(entries, index, limbs);
}

// CombSums over the 7-bit comb and the AVX-512 scan, compiled for that target so that the
// scans inline among the sums.
[[gnu::target("avx512f,avx512dq")]] JacobianPoint CombSumsAvx512(const Limbs& k) {
  OddDigit digits[kWideBaseWindows];
  RecodeOddWindows<kWideBaseWindowBits, kWideBaseWindows>(k, digits);
  u64 limbs[2][8];
  ScanWindowAvx512(kWideBaseTable[0], digits[0].index, limbs[0]);
  ScanWindowAvx512(kWideBaseTable[1], digits[1].index, limbs[1]);
  JacobianPoint acc = FromAffine(EntryOfDigit(limbs[0], digits[0]));
  for (int i = 1; i < kWideBaseWindows; ++i) {
    const AffineFe entry = EntryOfDigit(limbs[i & 1], digits[i]);
    if (i + 1 < kWideBaseWindows) {
      ScanWindowAvx512(kWideBaseTable[i + 1], digits[i + 1].index, limbs[(i + 1) & 1]);
    }
    PointAddMixedDistinctInPlace(acc, entry);
  }
  return WithTopDoubling(acc, k);
}
#endif

}  // namespace

bool BaseScanAvailable(BaseScan scan) {
#if defined(KEYKIT_CURVE_SCAN_AVX512)
  if (scan == BaseScan::kAvx512) return kScanHasAvx512;
#endif
  return scan == BaseScan::kDefault;
}

void ScanBaseWindow(BaseScan scan, int window, u64 index, u64 (&limbs)[8]) {
#if defined(KEYKIT_CURVE_SCAN_AVX512)
  if (scan == BaseScan::kAvx512) {
    ScanWindowAvx512Call(kWideBaseTable[window], index, limbs);
    return;
  }
#endif
  static_cast<void>(scan);
  ScanWindow(kBaseTable[window], index, limbs);
}

JacobianPoint MulBaseJacobianWith(BaseScan scan, const Limbs& k) {
  u64 negate = 0;
  const Limbs odd = OddScalar(k, negate);
  // Windows of w bits are added from the lowest up, so before window i the sum is A·G with
  // A odd (never infinity) and |A| < 2^(w·i) ≤ |d_i|·2^(w·i), both far below n/2 under the
  // top window: the two can be neither equal nor opposite, and the sums need no case
  // selection. Only the top one can meet A ≡ ±d·2^252 (mod n): for k = 0, whose sum has
  // Z = 0 (infinity) as it should, and for the one scalar that the sums select.
  static_assert(kBaseWindowBits * (kBaseWindows - 1) == 252 &&
                kWideBaseWindowBits * (kWideBaseWindows - 1) == 252);
#if defined(KEYKIT_CURVE_SCAN_AVX512)
  JacobianPoint acc = scan == BaseScan::kAvx512 ? CombSumsAvx512(odd) : CombSums(odd);
#else
  static_cast<void>(scan);
  JacobianPoint acc = CombSums(odd);
#endif
  acc.y = FeSelect(negate, FeNeg(acc.y), acc.y);
  return acc;
}

JacobianPoint MulBaseJacobian(const Limbs& k) {
#if defined(KEYKIT_CURVE_SCAN_AVX512)
  if (kScanHasAvx512) return MulBaseJacobianWith(BaseScan::kAvx512, k);
#endif
  return MulBaseJacobianWith(BaseScan::kDefault, k);
}

JacobianPoint MulJacobian(const AffineFe& p, const Limbs& k) {
  JacobianPoint table[kVarEntries];  // j·P for j = 1 … 16
  table[0] = FromAffine(p);
  table[1] = PointDouble(table[0]);
  for (int j = 2; j < kVarEntries; ++j) table[j] = PointAdd(table[j - 1], table[0]);

  SignedDigit digits[kVarWindows];
  RecodeSignedWindows<kVarWindowBits, kVarWindows>(k, digits);
  JacobianPoint acc = LookupVar(table, digits[kVarWindows - 1]);
  for (int i = kVarWindows - 2; i >= 0; --i) {
    for (int d = 0; d < kVarWindowBits; ++d) acc = PointDouble(acc);
    acc = PointAdd(acc, LookupVar(table, digits[i]));
  }
  return acc;
}

JacobianPoint DoubleMulVartimeJacobian(const Limbs& a, const AffineFe& p, const Limbs& b) {
  // (2j + 1)·P for j = 0 … 7, made affine with one shared inversion so that the loop
  // adds them with the mixed formula (11 products instead of 16).
  constexpr int kPointNafBits = 5;
  constexpr int kPointOddEntries = 1 << (kPointNafBits - 2);
  AffineFe odd_p[kPointOddEntries];
  OddMultiplesAffineVartime(p, odd_p);

  // One doubling chain serves both scalars (Shamir's trick).
  int naf_a[258], naf_b[258];
  int top_a = RecodeWnafVartime<kBaseNafBits>(a, naf_a);
  int top_b = RecodeWnafVartime<kPointNafBits>(b, naf_b);
  // The top position has a digit, and below it the doublings start (none of infinity).
  const int top = top_a > top_b ? top_a : top_b;
  JacobianPoint acc = kJacobianInfinity;
  for (int i = top - 1; i >= 0; --i) {
    if (i < top - 1) acc = PointDoubleInline(acc);
    if (naf_b[i] != 0) acc = PointAddMixedVartime(acc, OddEntryVartime(odd_p, naf_b[i]));
    if (naf_a[i] != 0) acc = PointAddMixedVartime(acc, BaseOddEntryVartime(naf_a[i]));
  }
  return acc;
}

void PreparePointTable(const AffineFe& p, AffineFe (&table)[kPreparedEntries]) {
  JacobianPoint jacobian[kPreparedEntries];
  JacobianPoint chunk_base = FromAffine(p);  // 2^(65c)·P
  for (int c = 0; c < kPreparedChunks; ++c) {
    Fe z_ratio[kPreparedOddEntries];
    OddMultiplesCoZ(chunk_base, jacobian + c * kPreparedOddEntries, z_ratio, kPreparedOddEntries);
    for (int d = 0; d < kPreparedChunkBits; ++d) chunk_base = PointDouble(chunk_base);
  }
  BatchToAffine(jacobian, table, kPreparedEntries);
}

JacobianPoint DoubleMulPreparedVartimeJacobian(const Limbs& a, const AffineFe* table,
                                               const Limbs& b) {
  static_assert(kPreparedChunks * kPreparedChunkBits >= 258);
  int naf_b[258];
  const int top_b = RecodeWnafVartime<kPreparedNafBits>(b, naf_b);
  JacobianPoint acc = kJacobianInfinity;
  for (int i = kPreparedChunkBits - 1; i >= 0; --i) {
    acc = PointDoubleInline(acc);
    for (int c = 0; c < kPreparedChunks; ++c) {
      const int pos = c * kPreparedChunkBits + i;
      if (pos >= top_b || naf_b[pos] == 0) continue;
      acc = PointAddMixedVartime(acc, OddEntryVartime(table + c * kPreparedOddEntries, naf_b[pos]));
    }
  }
  // a·G: each odd 6-bit digit of a (or of n − a, with the signs turned) picks its comb
  // entry directly (a is public).
  u64 negate = 0;
  OddDigit digits[kBaseWindows];
  RecodeOddWindows<kBaseWindowBits, kBaseWindows>(OddScalar(a, negate), digits);
  for (int i = 0; i < kBaseWindows; ++i) {
    const std::uint64_t* e = kBaseTable[i][digits[i].index];
    AffineFe entry;
    for (int l = 0; l < 4; ++l) {
      entry.x.v[l] = e[l];
      entry.y.v[l] = e[4 + l];
    }
    if ((digits[i].neg_mask ^ negate) != 0) entry.y = FeNeg(entry.y);
    acc = PointAddMixedVartime(acc, entry);
  }
  return acc;
}

}  // namespace keykit::curve::native
