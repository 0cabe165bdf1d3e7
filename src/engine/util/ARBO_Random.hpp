#pragma once
// The generators every draw of the engine comes from. Nothing draws from a generator it has not
// been handed: a run's serial stream is one Generator seeded with the run's seed (it draws what
// srand and rand() draw), and each task of task streams is handed one of its own seeded from the
// run's seed and the task's coordinates, so tasks draw the same numbers whatever thread runs
// them. Threads that must not draw (scoring, making children from their plans) get none.
#include <cstdint>
#include <initializer_list>

namespace arbo::rng {

// The additive-feedback generator behind glibc's rand() (x[i] = x[i-3] + x[i-31], the result
// shifted right by one), carried in the project so that task streams depend on no C library.
// Seeded with s it gives what srand(s) and rand() give there.
class AdditiveFeedback {
public:
    explicit AdditiveFeedback(unsigned seed) {
        if (seed == 0) seed = 1;
        state_[0] = static_cast<std::int32_t>(seed);
        // Schrage's method for 16807 * word mod (2^31 - 1), on the seed taken as a signed word.
        std::int32_t word = static_cast<std::int32_t>(seed);
        for (int i = 1; i < kDegree; ++i) {
            const std::int32_t hi = word / 127773;
            const std::int32_t lo = word % 127773;
            word = 16807 * lo - 2836 * hi;
            if (word < 0) word += 2147483647;
            state_[i] = word;
        }
        for (int i = 0; i < kDegree * 10; ++i) next();
    }
    // One draw in [0, 2^31 - 1].
    int next() {
        const std::uint32_t sum = static_cast<std::uint32_t>(state_[front_]) + static_cast<std::uint32_t>(state_[rear_]);
        state_[front_] = static_cast<std::int32_t>(sum);
        front_ = front_ + 1 == kDegree ? 0 : front_ + 1;
        rear_ = rear_ + 1 == kDegree ? 0 : rear_ + 1;
        return static_cast<int>(sum >> 1);
    }

private:
    static constexpr int kDegree = 31;
    std::int32_t state_[kDegree] = {};
    int front_ = 3;
    int rear_ = 0;
};

// A fixed mix of a run's seed and a task's coordinates into one generator seed (SplitMix64
// finalisation after every part), so that neighbouring tasks get unrelated streams.
inline unsigned mixSeed(std::uint64_t seed, std::int64_t a = -1, std::int64_t b = -1, std::int64_t c = -1) {
    auto finalise = [](std::uint64_t z) {
        z += 0x9e3779b97f4a7c15ULL;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    };
    std::uint64_t h = finalise(seed);
    for (const std::int64_t part : {a, b, c}) h = finalise(h ^ static_cast<std::uint64_t>(part));
    return static_cast<unsigned>(h >> 32);
}

// A modulus 1 <= m < 2^32 made ready for divisibility tests of 32-bit numbers: n % m == 0 exactly
// when n * c, taken modulo 2^64, is at most c - 1, with c = ceil(2^64 / m).
struct Divisor {
    explicit Divisor(std::uint64_t m) : c(~std::uint64_t{0} / m + 1) {}
    bool divides(std::uint32_t n) const { return static_cast<std::uint64_t>(n) * c <= c - 1; }
    std::uint64_t c;
};

// A stream of draws and the draws the engine takes from it. Every operator that draws takes
// the generator it draws from; seeded with s, its raw draws are those of srand(s) and rand().
class Generator {
public:
    explicit Generator(unsigned seed = 1) : source_(seed) {}
    // One raw draw, in [0, RAND_MAX].
    int draw() { return source_.next(); }
    // "An index below n": rand() % n for n >= 2, else 0 without a draw.
    int indexBelow(int n) { return n >= 2 ? draw() % n : 0; }
    // Whether rand() % m is 0 (m may pass the int range, as mutation's k + 1 does), by one
    // multiplication instead of a division (Lemire, Kaser and Kurz, "Faster remainder by direct
    // computation", 2019).
    bool drawDivisibleBy(const Divisor& m) { return m.divides(static_cast<std::uint32_t>(draw())); }
    // "A uniform number in [0, 1]": rand() * (1 / 2147483647) in double.
    double uniform01() { return draw() * (1.0 / 2147483647.0); }
    // a when b <= a, else a + rand() % (b - a + 1).
    int numberBetween(int a, int b) { return b <= a ? a : a + draw() % (b - a + 1); }
    // a + rand() * ((b - a) * (1 / 2147483647)).
    double doubleBetween(double a, double b) { return a + draw() * ((b - a) * (1.0 / 2147483647.0)); }

private:
    AdditiveFeedback source_;
};

}  // namespace arbo::rng
