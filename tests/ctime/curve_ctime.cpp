// Constant-time check of the native curve code: run under valgrind's memcheck with every
// secret marked undefined, so that any branch or memory index that depends on a secret
// is reported as a use of an uninitialised value (and the run fails).
#include <valgrind/memcheck.h>

#include <cstdio>

#include "keykit/curve/backends.h"
#include "keykit/curve/native/field.h"

namespace {

namespace backend = keykit::curve::native_backend;
using keykit::curve::AffinePoint;
using keykit::curve::U256;

template <class T>
void Secret(T& value) {
  VALGRIND_MAKE_MEM_UNDEFINED(&value, sizeof(value));
}

// Results become public once computed (as a signature or public key would).
template <class T>
void Public(T& value) {
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof(value));
}

U256 Filled(std::uint8_t seed) {
  U256 v{};
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
  return v;
}

}  // namespace

int main() {
  // Scalars of the usual shape and at the edges (zero, n − 1 and a value above n), so
  // that special cases would show up as secret-dependent branches.
  const U256 n = {0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                  0xff, 0xff, 0xff, 0xff, 0xff, 0x72, 0x03, 0xdf, 0x6b, 0x21, 0xc6,
                  0x05, 0x2b, 0x53, 0xbb, 0xf4, 0x09, 0x39, 0xd5, 0x41, 0x23};
  U256 n_minus_1 = n;
  n_minus_1[31] -= 1;
  const U256 scalars[] = {Filled(1), Filled(2), U256{}, n_minus_1, U256{0xff, 0xff}};
  const AffinePoint point = backend::MulBase(Filled(3));

  for (const U256& value : scalars) {
    U256 k = value;
    U256 d = Filled(4);
    U256 e = Filled(5);
    Secret(k);
    Secret(d);

    AffinePoint kg = backend::MulBase(k);
    AffinePoint kp = backend::Mul(point, k);
    U256 k_reduced = backend::ScalarReduce(k);

    // The signing sequence: s = (1 + d)^−1 · (k − r·d), r = e + x(k·G).
    U256 one{};
    one[31] = 1;
    U256 inverse{};
    bool invertible = backend::ScalarInverse(backend::ScalarAdd(one, d), inverse);
    // The same x of k·G and inverse from one call, which inverts both side by side.
    U256 kg_x_paired{};
    U256 inverse_paired{};
    bool invertible_paired =
        backend::MulBaseXAndInverse(k, backend::ScalarAdd(one, d), kg_x_paired, inverse_paired);
    U256 r = backend::ScalarAdd(e, kg.x);
    U256 s = backend::ScalarMul(inverse, backend::ScalarSub(k, backend::ScalarMul(r, d)));
    bool k_zero = backend::ScalarIsZero(k);

    Public(kg);
    Public(kp);
    Public(k_reduced);
    Public(r);
    Public(s);
    Public(invertible);
    Public(k_zero);
    Public(kg_x_paired);
    Public(inverse_paired);
    Public(invertible_paired);
    Public(inverse);
    if (!invertible || (kg.infinity != k_zero) || !invertible_paired || kg_x_paired != kg.x ||
        inverse_paired != inverse) {
      std::fprintf(stderr, "unexpected result\n");
      return 1;
    }
  }
#if defined(KEYKIT_CURVE_FIELD_ASM_X86_64)
  // Valgrind's virtual processor reports no ADX, so the backend above ran the baseline
  // field code; it still executes mulx/adcx/adox, so that product and square are checked
  // here directly.
  {
    namespace native = keykit::curve::native;
    native::Limbs a = native::Fp::kR2, b = native::Fp::kOne;
    Secret(a);
    Secret(b);
    native::Limbs product = native::FieldMulMulx(a, b);
    native::Limbs square = native::FieldSqrMulx(a);
    Public(product);
    Public(square);
    if (product != native::Fp::kR2 || square != native::FieldSqrX86_64(native::Fp::kR2)) {
      std::fprintf(stderr, "unexpected field result\n");
      return 1;
    }
  }
#endif
  std::puts("curve constant-time check done");
  return 0;
}
