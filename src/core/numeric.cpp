#include "core/numeric.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace pelmora {

// The program never leaves the default rounding mode (to nearest, ties to even), so the
// hardware's own rounding is exactly what is wanted, and it runs per sample on export.
double round_half_even(double x) {
    return std::nearbyint(x);
}

namespace {

// Where the type-7 percentile p of n > 1 ordered values lies: between order statistics i
// and i + 1, a fraction t of the way. Sorting and selection share it, so they agree bit
// for bit.
struct Rank {
    std::size_t i;
    double t;
};
Rank type7_rank(std::size_t n, double p) {
    const double q = p / 100.0;
    const double h = double(n - 1) * q;
    const double fi = std::floor(h);
    std::size_t i = std::size_t(std::max(0.0, fi));
    if (i > n - 1) i = n - 1;
    return {i, h - fi};
}

// Interpolates from the nearer end, so that t = 0 and t = 1 give a and b exactly.
double between(double a, double b, double t) {
    if (t < 0.5) return a + (b - a) * t;
    return b - (b - a) * (1.0 - t);
}

} // namespace

double percentile_sorted(const std::vector<double>& v, double p) {
    const std::size_t n = v.size();
    if (n == 0) return 0.0;
    if (n == 1) return v[0];
    const auto [i, t] = type7_rank(n, p);
    return between(v[i], v[std::min(i + 1, n - 1)], t);
}

double percentile_select(std::vector<double>& v, double p) {
    return PercentileSelector(v)(p);
}

double PercentileSelector::operator()(double p) {
    std::vector<double>& v = v_;
    const std::size_t n = v.size();
    if (n == 0) return 0.0;
    if (n == 1) return v[0];
    const auto [i, t] = type7_rank(n, p);
    const auto at = v.begin() + std::ptrdiff_t(i);
    // Position i lies at or past from_ when p does not decrease; otherwise the whole
    // vector is searched.
    const auto first = i >= from_ ? v.begin() + std::ptrdiff_t(from_) : v.begin();
    std::nth_element(first, at, v.end());
    from_ = i;
    const double a = *at;
    // After the selection every value past position i is at least a; the smallest of
    // them is the next order statistic.
    const double b = i + 1 < n ? *std::min_element(at + 1, v.end()) : a;
    return between(a, b, t);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return percentile_sorted(values, p);
}

std::vector<double> hann_window(int n) {
    std::vector<double> w(std::size_t(std::max(0, n)), 1.0);
    if (n < 4) return w;
    for (int i = 0; i < n; ++i)
        w[std::size_t(i)] = 0.5 + 0.5 * std::cos(M_PI * double(2 * i + 1 - n) / double(n - 1));
    return w;
}

namespace {

std::mutex& window_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

} // namespace

const std::vector<double>& cached_hann_window(int n) {
    // Never destroyed, and never moved: a std::map keeps its elements in place, so the
    // reference handed out stays valid while other lengths are added.
    static auto* cache = new std::map<int, std::vector<double>>;
    std::lock_guard<std::mutex> lock(window_mutex());
    auto it = cache->find(n);
    if (it == cache->end()) it = cache->emplace(n, hann_window(n)).first;
    return it->second;
}

namespace {

// Never destroyed: a worker may still be transforming while the process exits, and
// no static destructor may run under a live thread.
std::mutex& planner_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}
std::map<int, fftw_plan>& plan_cache() {
    static auto* cache = new std::map<int, fftw_plan>;
    return *cache;
}

// Plans are made on fftw_alloc'd arrays; every RealFft allocates the same way, so the
// alignment condition of FFTW's new-array execute always holds.
fftw_plan plan_for(int n) {
    std::lock_guard<std::mutex> lock(planner_mutex());
    auto& cache = plan_cache();
    auto it = cache.find(n);
    if (it != cache.end()) return it->second;
    double* in = fftw_alloc_real(std::size_t(n));
    fftw_complex* out = fftw_alloc_complex(std::size_t(n / 2 + 1));
    if (!in || !out) {
        fftw_free(in);
        fftw_free(out);
        throw std::bad_alloc();
    }
    fftw_plan plan = fftw_plan_dft_r2c_1d(n, in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
    fftw_free(in);
    fftw_free(out);
    if (!plan) throw std::bad_alloc();
    cache.emplace(n, plan);
    return plan;
}

} // namespace

RealFft::RealFft(int n) : n_(std::max(1, n)), in_(nullptr), out_(nullptr), plan_(nullptr) {
    plan_ = plan_for(n_);
    in_ = fftw_alloc_real(std::size_t(n_));
    out_ = reinterpret_cast<double*>(fftw_alloc_complex(std::size_t(n_ / 2 + 1)));
    if (!in_ || !out_) {
        fftw_free(in_);
        fftw_free(out_);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft() {
    fftw_free(in_);
    fftw_free(out_);
}

void RealFft::execute() {
    fftw_execute_dft_r2c(static_cast<fftw_plan>(plan_), in_, reinterpret_cast<fftw_complex*>(out_));
}

} // namespace pelmora
