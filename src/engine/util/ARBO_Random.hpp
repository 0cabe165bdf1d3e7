#pragma once
// Every random draw of the engine goes through these helpers over the C library generator,
// so that a seed given to `seed` fixes a whole run.
#include <cstdint>
#include <cstdlib>

namespace arbo::rng {

inline void seed(unsigned s) { std::srand(s); }

// One raw draw of the generator, in [0, RAND_MAX].
inline int draw() { return std::rand(); }

// "An index below n": rand() % n for n >= 2, else 0 without a draw.
inline int indexBelow(int n) { return n >= 2 ? std::rand() % n : 0; }

// rand() % m for a modulus that may exceed the 32-bit range (m >= 1), taken in 64 bits.
inline std::int64_t drawModulo(std::int64_t m) { return static_cast<std::int64_t>(std::rand()) % m; }

// "A uniform number in [0, 1]": rand() * (1 / 2147483647) in double.
inline double uniform01() { return std::rand() * (1.0 / 2147483647.0); }

// a when b <= a, else a + rand() % (b - a + 1).
inline int numberBetween(int a, int b) { return b <= a ? a : a + std::rand() % (b - a + 1); }

// a + rand() * ((b - a) * (1 / 2147483647)).
inline double doubleBetween(double a, double b) { return a + std::rand() * ((b - a) * (1.0 / 2147483647.0)); }

}  // namespace arbo::rng
