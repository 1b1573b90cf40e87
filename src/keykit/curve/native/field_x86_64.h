// The SM2 field product and square in x86-64 assembly, baseline instructions only (mul,
// add/adc, sub/sbb, cmov), for any x86-64 processor.
//
// Why assembly: the compiler's version of the interleaved product carries every word through
// one long add/subtract chain and spends ~45 cycles; here
//   * words 0..3 of the product are formed first and the four Montgomery rounds run on them
//     alone (q_k is word k, since p ≡ −1 mod 2^64, and q·p is added as shifts of q), while
//     words 4..7 are formed independently and added at the end, so the two overlap;
//   * the square forms each cross product a_i·a_j once and doubles the sum (10 products, not 16).
// Both take time independent of the values: no branch, no value-dependent address, and the
// final "subtract p if no borrow" is a cmov. Results are fully reduced below p.
//
// Always inlined: returned through memory, the four 8-byte result stores meet the caller's
// 16-byte copies, store forwarding fails, and a call costs about half the product again.
// Unoptimised builds keep the portable C++ (field.h): they cannot spare the 13 registers.
#pragma once

#include "keykit/curve/native/mont.h"

#if defined(__x86_64__) && defined(__OPTIMIZE__)
#define KEYKIT_CURVE_FIELD_ASM_X86_64 1

namespace keykit::curve::native {

// p's words 1 and 3 (words 0 and 2 are all ones), for the sums below. Internal linkage, so
// the asm reaches them RIP-relative without a register.
constexpr u64 kFieldOddWords[2] = {0xFFFFFFFF00000000ull, 0xFFFFFFFEFFFFFFFFull};

// a + b mod p for a, b < p: the sum, then p subtracted unless that borrows beyond the
// sum's carry (cmov). The compiler's version of the same sum moves each carry through
// setb and back, which nearly doubles the latency of the chain the point formulas wait on.
[[gnu::always_inline]] inline Limbs FieldAddX86_64(const Limbs& a, const Limbs& b) {
  u64 r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], s0 = 0, s1 = 0, s2 = 0, s3 = 0, c = 0;
  __asm__(
      "xorl %k[c], %k[c]\n"
      "add %[b0], %[r0]; adc %[b1], %[r1]; adc %[b2], %[r2]; adc %[b3], %[r3]; adc $0, %[c]\n"
      "mov %[r0], %[s0]; mov %[r1], %[s1]; mov %[r2], %[s2]; mov %[r3], %[s3]\n"
      "sub $-1, %[s0]; sbb %[p1], %[s1]; sbb $-1, %[s2]; sbb %[p3], %[s3]; sbb $0, %[c]\n"
      "cmovc %[r0], %[s0]; cmovc %[r1], %[s1]; cmovc %[r2], %[s2]; cmovc %[r3], %[s3]\n"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [s0] "=&r"(s0),
        [s1] "=&r"(s1), [s2] "=&r"(s2), [s3] "=&r"(s3), [c] "=&r"(c)
      : [b0] "rm"(b[0]), [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3]),
        [p1] "m"(kFieldOddWords[0]), [p3] "m"(kFieldOddWords[1])
      : "cc");
  return {s0, s1, s2, s3};
}

// a − b mod p for a, b < p: the difference, then p masked by its borrow added back.
[[gnu::always_inline]] inline Limbs FieldSubX86_64(const Limbs& a, const Limbs& b) {
  u64 r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], m = 0, m1 = 0, m3 = 0;
  __asm__(
      "sub %[b0], %[r0]; sbb %[b1], %[r1]; sbb %[b2], %[r2]; sbb %[b3], %[r3]; sbb %[m], %[m]\n"
      "mov %[m], %[m1]; and %[p1], %[m1]; mov %[m], %[m3]; and %[p3], %[m3]\n"
      "add %[m], %[r0]; adc %[m1], %[r1]; adc %[m], %[r2]; adc %[m3], %[r3]\n"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [m] "=&r"(m),
        [m1] "=&r"(m1), [m3] "=&r"(m3)
      : [b0] "rm"(b[0]), [b1] "rm"(b[1]), [b2] "rm"(b[2]), [b3] "rm"(b[3]),
        [p1] "m"(kFieldOddWords[0]), [p3] "m"(kFieldOddWords[1])
      : "cc");
  return {r0, r1, r2, r3};
}

// a/2 mod p for a < p: p added when a is odd (masked), then the 257-bit sum shifted right.
[[gnu::always_inline]] inline Limbs FieldHalfX86_64(const Limbs& a) {
  u64 r0 = a[0], r1 = a[1], r2 = a[2], r3 = a[3], m = 0, m1 = 0, m3 = 0;
  __asm__(
      "mov %[r0], %[m]; and $1, %[m]; neg %[m]\n"
      "mov %[m], %[m1]; and %[p1], %[m1]; mov %[m], %[m3]; and %[p3], %[m3]\n"
      "add %[m], %[r0]; adc %[m1], %[r1]; adc %[m], %[r2]; adc %[m3], %[r3]; sbb %[m], %[m]\n"
      "shrd $1, %[r1], %[r0]; shrd $1, %[r2], %[r1]; shrd $1, %[r3], %[r2]; shrd $1, %[m], %[r3]\n"
      : [r0] "+&r"(r0), [r1] "+&r"(r1), [r2] "+&r"(r2), [r3] "+&r"(r3), [m] "=&r"(m),
        [m1] "=&r"(m1), [m3] "=&r"(m3)
      : [p1] "m"(kFieldOddWords[0]), [p3] "m"(kFieldOddWords[1])
      : "cc");
  return {r0, r1, r2, r3};
}

// a·b·2^−256 mod p for a, b < p. x0..x8 are scratch words whose roles change along the way.
[[gnu::always_inline]] inline Limbs FieldMulX86_64(const Limbs& a, const Limbs& b) {
  u64 x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0, x7 = 0, x8 = 0;
  __asm__(
      // words 0..3 of a·b, column by column: word c sums in x_c, carries in x_c+1 and x_c+2
      "mov 0(%[a]), %%rax; mulq 0(%[b]); mov %%rax, %[x0]; mov %%rdx, %[x1]; xorl %k[x2], %k[x2]\n"
      "xorl %k[x3], %k[x3]\n"
      "mov 0(%[a]), %%rax; mulq 8(%[b]); add %%rax, %[x1]; adc %%rdx, %[x2]\n"
      "mov 8(%[a]), %%rax; mulq 0(%[b]); add %%rax, %[x1]; adc %%rdx, %[x2]; adc $0, %[x3]\n"
      "xorl %k[x4], %k[x4]\n"
      "mov 0(%[a]), %%rax; mulq 16(%[b]); add %%rax, %[x2]; adc %%rdx, %[x3]; adc $0, %[x4]\n"
      "mov 8(%[a]), %%rax; mulq 8(%[b]); add %%rax, %[x2]; adc %%rdx, %[x3]; adc $0, %[x4]\n"
      "mov 16(%[a]), %%rax; mulq 0(%[b]); add %%rax, %[x2]; adc %%rdx, %[x3]; adc $0, %[x4]\n"
      "xorl %k[x5], %k[x5]\n"
      "mov 0(%[a]), %%rax; mulq 24(%[b]); add %%rax, %[x3]; adc %%rdx, %[x4]; adc $0, %[x5]\n"
      "mov 8(%[a]), %%rax; mulq 16(%[b]); add %%rax, %[x3]; adc %%rdx, %[x4]; adc $0, %[x5]\n"
      "mov 16(%[a]), %%rax; mulq 8(%[b]); add %%rax, %[x3]; adc %%rdx, %[x4]; adc $0, %[x5]\n"
      "mov 24(%[a]), %%rax; mulq 0(%[b]); add %%rax, %[x3]; adc %%rdx, %[x4]; adc $0, %[x5]\n"
      // Montgomery rounds on words 0..3 alone (words 6..8 reuse the registers of 0..2)
      // round 0: q = word 0; words 1.. += [q, 0, 0, q] − [q<<32, q>>32, q<<32, q>>32]
      "mov %[x0], %%rax; shl $32, %%rax; mov %[x0], %%rdx; shr $32, %%rdx\n"
      "add %[x0], %[x1]; adc $0, %[x2]; adc $0, %[x3]; adc %[x0], %[x4]; adc $0, %[x5]\n"
      "sub %%rax, %[x1]; sbb %%rdx, %[x2]; sbb %%rax, %[x3]; sbb %%rdx, %[x4]; sbb $0, %[x5]\n"
      // round 1
      "xorl %k[x0], %k[x0]; mov %[x1], %%rax; shl $32, %%rax; mov %[x1], %%rdx; shr $32, %%rdx\n"
      "add %[x1], %[x2]; adc $0, %[x3]; adc $0, %[x4]; adc %[x1], %[x5]; adc $0, %[x0]\n"
      "sub %%rax, %[x2]; sbb %%rdx, %[x3]; sbb %%rax, %[x4]; sbb %%rdx, %[x5]; sbb $0, %[x0]\n"
      // round 2
      "xorl %k[x1], %k[x1]; mov %[x2], %%rax; shl $32, %%rax; mov %[x2], %%rdx; shr $32, %%rdx\n"
      "add %[x2], %[x3]; adc $0, %[x4]; adc $0, %[x5]; adc %[x2], %[x0]; adc $0, %[x1]\n"
      "sub %%rax, %[x3]; sbb %%rdx, %[x4]; sbb %%rax, %[x5]; sbb %%rdx, %[x0]; sbb $0, %[x1]\n"
      // round 3
      "xorl %k[x2], %k[x2]; mov %[x3], %%rax; shl $32, %%rax; mov %[x3], %%rdx; shr $32, %%rdx\n"
      "add %[x3], %[x4]; adc $0, %[x5]; adc $0, %[x0]; adc %[x3], %[x1]; adc $0, %[x2]\n"
      "sub %%rax, %[x4]; sbb %%rdx, %[x5]; sbb %%rax, %[x0]; sbb %%rdx, %[x1]; sbb $0, %[x2]\n"
      // words 4..7 of a·b, independent of the rounds above
      "mov 8(%[a]), %%rax; mulq 24(%[b]); mov %%rax, %[x3]; mov %%rdx, %[x6]\n"
      "xorl %k[x7], %k[x7]\n"
      "mov 16(%[a]), %%rax; mulq 16(%[b]); add %%rax, %[x3]; adc %%rdx, %[x6]; adc $0, %[x7]\n"
      "mov 24(%[a]), %%rax; mulq 8(%[b]); add %%rax, %[x3]; adc %%rdx, %[x6]; adc $0, %[x7]\n"
      "xorl %k[x8], %k[x8]\n"
      "mov 16(%[a]), %%rax; mulq 24(%[b]); add %%rax, %[x6]; adc %%rdx, %[x7]; adc $0, %[x8]\n"
      "mov 24(%[a]), %%rax; mulq 16(%[b]); add %%rax, %[x6]; adc %%rdx, %[x7]; adc $0, %[x8]\n"
      "mov 24(%[a]), %%rax; mulq 24(%[b]); add %%rax, %[x7]; adc %%rdx, %[x8]\n"
      // add the high words; the sum is below 2p
      "add %[x3], %[x4]; adc %[x6], %[x5]; adc %[x7], %[x0]; adc %[x8], %[x1]; adc $0, %[x2]\n"
      // subtract p; keep the sum instead where that borrows (cmov, no branch)
      "mov %[x4], %[x3]; mov %[x5], %[x6]; mov %[x0], %[x7]; mov %[x1], %[x8]\n"
      "movabsq $0xFFFFFFFF00000000, %%rax; sub $-1, %[x3]; sbb %%rax, %[x6]; sbb $-1, %[x7]\n"
      "movabsq $0xFFFFFFFEFFFFFFFF, %%rax; sbb %%rax, %[x8]; sbb $0, %[x2]\n"
      "cmovc %[x4], %[x3]; cmovc %[x5], %[x6]; cmovc %[x0], %[x7]; cmovc %[x1], %[x8]\n"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4),
        [x5] "=&r"(x5), [x6] "=&r"(x6), [x7] "=&r"(x7), [x8] "=&r"(x8)
      : [a] "r"(a.data()), [b] "r"(b.data()), "m"(a), "m"(b)
      : "rax", "rdx", "cc");
  return {x3, x6, x7, x8};
}

// a²·2^−256 mod p for a < p.
[[gnu::always_inline]] inline Limbs FieldSqrX86_64(const Limbs& a) {
  u64 x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0, x7 = 0, x8 = 0, x9 = 0;
  __asm__(
      // S = sum of a_i·a_j for i < j, into words 1..6
      "mov 0(%[a]), %%rax; mulq 8(%[a]); mov %%rax, %[x1]; mov %%rdx, %[x2]\n"
      "mov 0(%[a]), %%rax; mulq 16(%[a]); add %%rax, %[x2]; adc $0, %%rdx; mov %%rdx, %[x3]\n"
      "mov 0(%[a]), %%rax; mulq 24(%[a]); add %%rax, %[x3]; adc $0, %%rdx; mov %%rdx, %[x4]\n"
      "mov 8(%[a]), %%rax; mulq 16(%[a]); mov %%rax, %[x9]; mov %%rdx, %[x8]\n"
      "mov 8(%[a]), %%rax; mulq 24(%[a]); add %%rax, %[x8]; adc $0, %%rdx; mov %%rdx, %[x5]\n"
      "add %[x9], %[x3]; adc %[x8], %[x4]; adc $0, %[x5]\n"
      "mov 16(%[a]), %%rax; mulq 24(%[a]); add %%rax, %[x5]; adc $0, %%rdx; mov %%rdx, %[x6]\n"
      // 2S
      "xorl %k[x7], %k[x7]; add %[x1], %[x1]; adc %[x2], %[x2]; adc %[x3], %[x3]\n"
      "adc %[x4], %[x4]; adc %[x5], %[x5]; adc %[x6], %[x6]; adc $0, %[x7]\n"
      // + a_i² on the diagonal; between squares the carry waits in x8 (sbb: 0/−1, neg: CF)
      "mov 0(%[a]), %%rax; mulq %%rax; mov %%rax, %[x0]; mov %%rdx, %[x9]\n"
      "mov 8(%[a]), %%rax; mulq %%rax; add %[x9], %[x1]; adc %%rax, %[x2]; adc %%rdx, %[x3]\n"
      "sbb %[x8], %[x8]\n"
      "mov 16(%[a]), %%rax; mulq %%rax; neg %[x8]; adc %%rax, %[x4]; adc %%rdx, %[x5]\n"
      "sbb %[x8], %[x8]\n"
      "mov 24(%[a]), %%rax; mulq %%rax; neg %[x8]; adc %%rax, %[x6]; adc %%rdx, %[x7]\n"
      // Montgomery rounds on words 0..3 into a fresh window 4..8 (6..8 reuse 0..2)
      "xorl %k[x8], %k[x8]; xorl %k[x9], %k[x9]\n"
      // round 0: q = word 0; words 1.. += [q, 0, 0, q] − [q<<32, q>>32, q<<32, q>>32]
      "mov %[x0], %%rax; shl $32, %%rax; mov %[x0], %%rdx; shr $32, %%rdx\n"
      "add %[x0], %[x1]; adc $0, %[x2]; adc $0, %[x3]; adc %[x0], %[x8]; adc $0, %[x9]\n"
      "sub %%rax, %[x1]; sbb %%rdx, %[x2]; sbb %%rax, %[x3]; sbb %%rdx, %[x8]; sbb $0, %[x9]\n"
      // round 1
      "xorl %k[x0], %k[x0]; mov %[x1], %%rax; shl $32, %%rax; mov %[x1], %%rdx; shr $32, %%rdx\n"
      "add %[x1], %[x2]; adc $0, %[x3]; adc $0, %[x8]; adc %[x1], %[x9]; adc $0, %[x0]\n"
      "sub %%rax, %[x2]; sbb %%rdx, %[x3]; sbb %%rax, %[x8]; sbb %%rdx, %[x9]; sbb $0, %[x0]\n"
      // round 2
      "xorl %k[x1], %k[x1]; mov %[x2], %%rax; shl $32, %%rax; mov %[x2], %%rdx; shr $32, %%rdx\n"
      "add %[x2], %[x3]; adc $0, %[x8]; adc $0, %[x9]; adc %[x2], %[x0]; adc $0, %[x1]\n"
      "sub %%rax, %[x3]; sbb %%rdx, %[x8]; sbb %%rax, %[x9]; sbb %%rdx, %[x0]; sbb $0, %[x1]\n"
      // round 3
      "xorl %k[x2], %k[x2]; mov %[x3], %%rax; shl $32, %%rax; mov %[x3], %%rdx; shr $32, %%rdx\n"
      "add %[x3], %[x8]; adc $0, %[x9]; adc $0, %[x0]; adc %[x3], %[x1]; adc $0, %[x2]\n"
      "sub %%rax, %[x8]; sbb %%rdx, %[x9]; sbb %%rax, %[x0]; sbb %%rdx, %[x1]; sbb $0, %[x2]\n"
      // add the high words; the sum is below 2p
      "add %[x4], %[x8]; adc %[x5], %[x9]; adc %[x6], %[x0]; adc %[x7], %[x1]; adc $0, %[x2]\n"
      // subtract p; keep the sum instead where that borrows (cmov, no branch)
      "mov %[x8], %[x4]; mov %[x9], %[x5]; mov %[x0], %[x6]; mov %[x1], %[x7]\n"
      "movabsq $0xFFFFFFFF00000000, %%rax; sub $-1, %[x4]; sbb %%rax, %[x5]; sbb $-1, %[x6]\n"
      "movabsq $0xFFFFFFFEFFFFFFFF, %%rax; sbb %%rax, %[x7]; sbb $0, %[x2]\n"
      "cmovc %[x8], %[x4]; cmovc %[x9], %[x5]; cmovc %[x0], %[x6]; cmovc %[x1], %[x7]\n"
      : [x0] "=&r"(x0), [x1] "=&r"(x1), [x2] "=&r"(x2), [x3] "=&r"(x3), [x4] "=&r"(x4),
        [x5] "=&r"(x5), [x6] "=&r"(x6), [x7] "=&r"(x7), [x8] "=&r"(x8), [x9] "=&r"(x9)
      : [a] "r"(a.data()), "m"(a)
      : "rax", "rdx", "cc");
  return {x4, x5, x6, x7};
}

}  // namespace keykit::curve::native

#endif
