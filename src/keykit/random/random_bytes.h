// The one source of random bytes of the service: private scalars, signature nonces,
// mnemonic entropy, salts, API nonces and temporary file names all come from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace keykit::random {

// Fills `out` from the kernel's random generator (getrandom), the source OpenSSL's own
// generator is seeded from. Draws of up to kMaxPooledDraw bytes come from a pool of the
// calling thread that one getrandom fills for about thirty draws: on this service's VMs a
// system call costs more than a request's digest. Bytes leave the pool once and are wiped
// from it as they go; a forked child never hands out what its parent pooled. Larger draws
// ask the kernel directly. RAND_bytes (which also asks the process id and looks up its
// generator on every call) is the fallback should getrandom fail. Gives false when neither
// could fill `out`; OpenSSL's error queue then says why, as it does after RAND_bytes.
[[nodiscard]] bool FillRandom(std::span<std::uint8_t> out);

inline constexpr std::size_t kMaxPooledDraw = 64;

}  // namespace keykit::random
