// The one source of random bytes of the service: private scalars, signature nonces,
// mnemonic entropy, salts, API nonces and temporary file names all come from here.
#pragma once

#include <cstdint>
#include <span>

namespace keykit::random {

// Fills `out` from the kernel's random generator (getrandom), the source OpenSSL's own
// generator is seeded from, at half the cost of RAND_bytes per draw here: RAND_bytes
// also asks the process id (a system call, for fork safety) and looks up its generator
// every time. Should getrandom fail, RAND_bytes is asked instead. Gives false when neither
// could fill `out`; OpenSSL's error queue then says why, as it does after RAND_bytes.
[[nodiscard]] bool FillRandom(std::span<std::uint8_t> out);

}  // namespace keykit::random
