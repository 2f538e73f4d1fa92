#pragma once

#include <QtGlobal>

#include <memory>
#include <random>

namespace pelmora {

// Uniform random integers. Export targets and donor choices draw from the operating
// system's entropy by default; tests hand in a seeded source to make runs repeatable.
class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual quint64 next() = 0;

    // A whole number in [lo, hi], both ends included, without modulo bias.
    qint64 uniform(qint64 lo, qint64 hi);
};

// Cryptographically seeded, not seedable; safe to share between threads.
class SystemRandom final : public RandomSource {
  public:
    quint64 next() override;
};

// Repeatable sequence for tests.
class SeededRandom final : public RandomSource {
  public:
    explicit SeededRandom(quint64 seed) : engine_(seed) {}
    quint64 next() override { return engine_(); }

  private:
    std::mt19937_64 engine_;
};

// The process-wide system source (never destroyed).
RandomSource& system_random();

} // namespace pelmora
