#pragma once

#include <cstddef>
#include <vector>

namespace pelmora {

// Rounds half to even (220.5 -> 220, 661.5 -> 662), whatever the FPU mode says.
double round_half_even(double x);

// Linear interpolation between closest ranks (Hyndman and Fan type 7) over values
// already sorted ascending. The two-sided blend keeps results identical to the
// reference formula at t >= 0.5. An empty input gives 0.
double percentile_sorted(const std::vector<double>& sorted, double p);

// Same, for unsorted values; sorts a copy.
double percentile(std::vector<double> values, double p);

// Symmetric Hann window of length n; all ones below length 4.
std::vector<double> hann_window(int n);

// A real-to-complex FFT of one length. Plans come from a process-wide cache guarded
// by a mutex (FFTW's planner is not thread-safe); executing a cached plan on this
// object's own buffers is, so any number of threads may each hold a RealFft.
class RealFft {
public:
    explicit RealFft(int n);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    int size() const { return n_; }
    int bins() const { return n_ / 2 + 1; }
    double* input() { return in_; }
    // Interleaved (re, im) pairs, bins() of them.
    const double* output() const { return out_; }
    void execute();

private:
    int n_;
    double* in_;
    double* out_;
    void* plan_;
};

} // namespace pelmora
