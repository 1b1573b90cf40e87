// The SM2 field product and square in x86-64 assembly with BMI2 and ADX (mulx, adcx, adox),
// for processors that have them; field.h picks this or field_x86_64.h at run time.
//
// Why: verification is bound by instruction throughput, and these need about a third fewer
// instructions than the baseline versions:
//   * mulx takes one factor from rdx and leaves the flags alone, so a row of a_i·b loads a_i
//     once, and adcx (carry flag) and adox (overflow flag) add the low and the high halves
//     in two independent chains;
//   * a Montgomery round, with q the lowest word, adds
//       (t + q·p)/2^64 = (t − q)/2^64 + q·(p + 1)/2^64,
//       q·(p + 1)/2^64 = q·(2^192 − 2^160 − 2^32 + 1) = [q, 0, 0, q] − [L, H, L, H]
//     in words, with [L, H] = q·2^32 (two shifts). The difference is never negative, so one
//     subtraction chain forms it and one addition chain adds it: eleven single-cycle
//     instructions a round, where a product by a constant would take two of the multiplier's.
// The product interleaves one round after each row of a_i·b, so it needs only nine scratch
// registers besides rax and rdx; the square forms the whole a² (cross products once, then
// doubled) and reduces its low half, as field_x86_64.h does.
// Constant time as the baseline: no branch, no value-dependent address, cmov at the end.
#pragma once

#include "keykit/curve/native/field_x86_64.h"

#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)

#include <cpuid.h>

namespace keykit::curve::native {

// Whether this processor runs mulx and adcx/adox: CPUID leaf 7, EBX bits 8 (BMI2) and 19
// (ADX). Asked directly rather than through __builtin_cpu_supports, whose "adx" clang 16
// does not know, and which needs the compiler's own probe to have run first. Products used
// before this is initialised see false and take the baseline path, which is always correct.
inline const bool kFieldHasMulx = [] {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0) return false;
  constexpr unsigned kBmi2 = 1u << 8, kAdx = 1u << 19;
  return (ebx & kBmi2) != 0 && (ebx & kAdx) != 0;
}();

// p's words 1 and 3, for the final subtraction. Internal linkage, so the asm reaches them
// RIP-relative without a register.
constexpr u64 kMulxConstants[2] = {0xFFFFFFFF00000000ull, 0xFFFFFFFEFFFFFFFFull};

// a·b·2^−256 mod p for a, b < p. The window w0..w4 rotates through wa..we; after each
// round the old w0 (q, now in rdx) becomes the new top word. Bounds: the window stays below
// 2p ≤ 2^257 after a round, and below 2^320 after a row, so no row carries out of it.
[[gnu::always_inline]] inline Limbs FieldMulMulx(const Limbs& a, const Limbs& b) {
  u64 wa = 0, wb = 0, wc = 0, wd = 0, we = 0, r0 = 0, r1 = 0, r2 = 0, r3 = 0, r4 = 0;
  // Row of a_i·b added to w0..w4. The xor clears CF and OF without waiting for the
  // round's last carry, and leaves rax = 0 for the row's last carry.
#define KEYKIT_CURVE_MULX_ROW(offset, w0, w1, w2, w3, w4)                 \
  "mov " offset                                                           \
  "(%[a]), %%rdx; xorl %%eax, %%eax\n"                                    \
  "mulx 0(%[b]), %[r0], %[r1]; adcx %[r0], %[" w0 "]; adox %[r1], %[" w1  \
  "]\n"                                                                   \
  "mulx 8(%[b]), %[r0], %[r1]; adcx %[r0], %[" w1 "]; adox %[r1], %[" w2  \
  "]\n"                                                                   \
  "mulx 16(%[b]), %[r0], %[r1]; adcx %[r0], %[" w2 "]; adox %[r1], %[" w3 \
  "]\n"                                                                   \
  "mulx 24(%[b]), %[r0], %[r1]; adcx %[r0], %[" w3 "]; adox %[r1], %[" w4 \
  "]\n"                                                                   \
  "adcx %%rax, %[" w4 "]\n"
  // Round on w0..w4 into w1..w4, w0 (w0 becomes the top word): adds
  // q·(p + 1)/2^64 = [q, 0, 0, q] − [L, H, L, H] with [L, H] = q·2^32, never negative, formed in
  // w0 (as its word 0), rax, r4 and rdx by one subtraction chain.
#define KEYKIT_CURVE_MULX_ROUND(w0, w1, w2, w3, w4)                                        \
  "mov %[" w0 "], %[r0]; shl $32, %[r0]; mov %[" w0                                        \
  "], %[r1]; shr $32, %[r1]\n"                                                             \
  "mov %[" w0                                                                              \
  "], %%rdx; xorl %%eax, %%eax; xorl %k[r4], %k[r4]\n"                                     \
  "sub %[r0], %[" w0                                                                       \
  "]; sbb %[r1], %%rax; sbb %[r0], %[r4]; sbb %[r1], %%rdx\n"                              \
  "add %[" w0 "], %[" w1 "]; adc %%rax, %[" w2 "]; adc %[r4], %[" w3 "]; adc %%rdx, %[" w4 \
  "]\n"                                                                                    \
  "movl $0, %k[" w0 "]; adc $0, %[" w0 "]\n"
  __asm__(
      // row 0: a_0·b into wa..we
      "mov 0(%[a]), %%rdx; mulx 0(%[b]), %[wa], %[wb]\n"
      "mulx 8(%[b]), %[r0], %[wc]; add %[r0], %[wb]\n"
      "mulx 16(%[b]), %[r0], %[wd]; adc %[r0], %[wc]\n"
      "mulx 24(%[b]), %[r0], %[we]; adc %[r0], %[wd]; adc $0, %[we]\n" KEYKIT_CURVE_MULX_ROUND(
          "wa", "wb", "wc", "wd", "we") KEYKIT_CURVE_MULX_ROW("8", "wb", "wc", "wd", "we", "wa")
          KEYKIT_CURVE_MULX_ROUND("wb", "wc", "wd", "we", "wa")
              KEYKIT_CURVE_MULX_ROW("16", "wc", "wd", "we", "wa", "wb")
                  KEYKIT_CURVE_MULX_ROUND("wc", "wd", "we", "wa", "wb")
                      KEYKIT_CURVE_MULX_ROW("24", "wd", "we", "wa", "wb", "wc")
                          KEYKIT_CURVE_MULX_ROUND("wd", "we", "wa", "wb", "wc")
      // we, wa, wb, wc + 2^256·wd < 2p: subtract p, keep the sum where that borrows
      "mov %[we], %[r0]; mov %[wa], %[r1]; mov %[wb], %[r2]; mov %[wc], %[r3]\n"
      "sub $-1, %[r0]; sbb %[k64], %[r1]; sbb $-1, %[r2]; sbb %[p3], %[r3]; sbb $0, %[wd]\n"
      "cmovc %[we], %[r0]; cmovc %[wa], %[r1]; cmovc %[wb], %[r2]; cmovc %[wc], %[r3]\n"
      : [wa] "=&r"(wa), [wb] "=&r"(wb), [wc] "=&r"(wc), [wd] "=&r"(wd), [we] "=&r"(we),
        [r0] "=&r"(r0), [r1] "=&r"(r1), [r2] "=&a"(r2), [r3] "=&d"(r3), [r4] "=&r"(r4)
      : [a] "r"(a.data()), [b] "r"(b.data()), "m"(a),
        "m"(b), [k64] "m"(kMulxConstants[0]), [p3] "m"(kMulxConstants[1])
      : "cc");
#undef KEYKIT_CURVE_MULX_ROW
#undef KEYKIT_CURVE_MULX_ROUND
  return {r0, r1, r2, r3};
}

// a²·2^−256 mod p for a < p.
[[gnu::always_inline]] inline Limbs FieldSqrMulx(const Limbs& a) {
  u64 x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0, x7 = 0, t0 = 0, t1 = 0, t2 = 0;
  // Round on the four low words w0..w3 into w1..w3, w0, adding q·(p + 1)/2^64 as in the
  // product (formed in t2, rax, rdx and w0): the sum stays below 2^256, so no fifth word
  // is needed and wrapping intermediate steps are exact.
#define KEYKIT_CURVE_MULX_LOW_ROUND(w0, w1, w2, w3)                        \
  "mov %[" w0 "], %[t0]; shl $32, %[t0]; mov %[" w0                        \
  "], %[t1]; shr $32, %[t1]\n"                                             \
  "mov %[" w0                                                              \
  "], %[t2]; xorl %%eax, %%eax; xorl %%edx, %%edx\n"                       \
  "sub %[t0], %[t2]; sbb %[t1], %%rax; sbb %[t0], %%rdx; sbb %[t1], %[" w0 \
  "]\n"                                                                    \
  "add %[t2], %[" w1 "]; adc %%rax, %[" w2 "]; adc %%rdx, %[" w3 "]; adc $0, %[" w0 "]\n"
  __asm__(
      // S = sum of a_i·a_j for i < j, into words 1..6
      "mov 0(%[a]), %%rdx; mulx 8(%[a]), %[x1], %[x2]\n"
      "mulx 16(%[a]), %[t0], %[x3]; mulx 24(%[a]), %[t1], %[x4]\n"
      "add %[t0], %[x2]; adc %[t1], %[x3]; adc $0, %[x4]\n"
      "mov 8(%[a]), %%rdx; mulx 16(%[a]), %[t0], %[t1]; mulx 24(%[a]), %[x0], %[x5]\n"
      "add %[t0], %[x3]; adc %[t1], %[x4]; adc $0, %[x5]; add %[x0], %[x4]; adc $0, %[x5]\n"
      "mov 16(%[a]), %%rdx; mulx 24(%[a]), %[t0], %[x6]; add %[t0], %[x5]; adc $0, %[x6]\n"
      // 2S (carry chain) + a_i² on the diagonal (overflow chain)
      "mov 0(%[a]), %%rdx; mulx %%rdx, %[x0], %[t0]; xorl %%eax, %%eax\n"
      "adcx %[x1], %[x1]; adox %[t0], %[x1]\n"
      "mov 8(%[a]), %%rdx; mulx %%rdx, %[t0], %[t1]\n"
      "adcx %[x2], %[x2]; adox %[t0], %[x2]; adcx %[x3], %[x3]; adox %[t1], %[x3]\n"
      "mov 16(%[a]), %%rdx; mulx %%rdx, %[t0], %[t1]\n"
      "adcx %[x4], %[x4]; adox %[t0], %[x4]; adcx %[x5], %[x5]; adox %[t1], %[x5]\n"
      "mov 24(%[a]), %%rdx; mulx %%rdx, %[t0], %[x7]\n"
      "adcx %[x6], %[x6]; adox %[t0], %[x6]; adcx %%rax, %[x7]; adox %%rax, %[x7]\n"
      // Montgomery rounds on words 0..3 alone
      KEYKIT_CURVE_MULX_LOW_ROUND("x0", "x1", "x2", "x3") KEYKIT_CURVE_MULX_LOW_ROUND(
          "x1", "x2", "x3", "x0") KEYKIT_CURVE_MULX_LOW_ROUND("x2", "x3", "x0", "x1")
          KEYKIT_CURVE_MULX_LOW_ROUND("x3", "x0", "x1", "x2")
      // add the high words (the sum is below 2p; its carry goes to rax as 0 or −1)
      "add %[x4], %[x0]; adc %[x5], %[x1]; adc %[x6], %[x2]; adc %[x7], %[x3]; sbb %%rax, %%rax\n"
      // subtract p; keep the sum instead where that borrows (cmov, no branch)
      "mov %[x0], %[x4]; mov %[x1], %[x5]; mov %[x2], %[x6]; mov %[x3], %[x7]\n"
      "sub $-1, %[x4]; sbb %[k64], %[x5]; sbb $-1, %[x6]; sbb %[p3], %[x7]; sbb $0, %%rax\n"
      "cmovc %[x0], %[x4]; cmovc %[x1], %[x5]; cmovc %[x2], %[x6]; cmovc %[x3], %[x7]\n"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4),
        [x5] "=&r"(x5), [x6] "=&r"(x6), [x7] "=&r"(x7), [t0] "=&r"(t0), [t1] "=&r"(t1),
        [t2] "=&r"(t2)
      : [a] "r"(a.data()), "m"(a), [k64] "m"(kMulxConstants[0]), [p3] "m"(kMulxConstants[1])
      : "rax", "rdx", "cc");
#undef KEYKIT_CURVE_MULX_LOW_ROUND
  return {x4, x5, x6, x7};
}

}  // namespace keykit::curve::native

#endif
