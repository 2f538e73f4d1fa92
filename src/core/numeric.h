#pragma once

#include <cstddef>
#include <vector>

namespace pelmora {

// Rounds half to even (220.5 -> 220, 661.5 -> 662).
double round_half_even(double x);

// The same for |x| below 2^51, without a library call, so that per-sample loops
// vectorise: adding and removing 1.5 * 2^52 leaves exactly the rounded value in the
// default rounding mode (to nearest, ties to even), which the program never changes.
inline double round_half_even_small(double x) {
    constexpr double shift = 6755399441055744.0;
    return (x + shift) - shift;
}

// Linear interpolation between closest ranks (Hyndman and Fan type 7) over values
// already sorted ascending. The two-sided blend keeps results identical to the
// reference formula at t >= 0.5. An empty input gives 0.
double percentile_sorted(const std::vector<double>& sorted, double p);

// Same, for unsorted values; sorts a copy.
double percentile(std::vector<double> values, double p);

// Same, by selection rather than a full sort: type 7 needs only the two order
// statistics around the position, so the result equals percentile_sorted's to the bit.
// Reorders `values`; several percentiles may be taken from the same vector in turn.
double percentile_select(std::vector<double>& values, double p);

// Several percentiles of one vector by selection, asked for in increasing p: each
// selection leaves every value at or past its position no smaller than every value before
// it, so the next one only searches from there. Results equal percentile_sorted's.
class PercentileSelector {
  public:
    explicit PercentileSelector(std::vector<double>& values) : v_(values) {}
    double operator()(double p);

  private:
    std::vector<double>& v_;
    std::size_t from_ = 0; // every value before it is no larger than any value from it on
};

// Symmetric Hann window of length n; all ones below length 4.
std::vector<double> hann_window(int n);

// The same window, made once per length for the life of the process (like the FFT plans),
// so that analysing one short take after another does not compute it again each time.
const std::vector<double>& cached_hann_window(int n);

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

// Raw storage for large arrays that their maker writes in full (spectrogram pixels,
// envelope levels): not zero-filled, and on Linux backed by transparent huge pages
// where the system allows them, which takes the page faults of the first writes down
// 512-fold. Free with free_large; nullptr is fine there.
void* allocate_large(std::size_t bytes);
void free_large(void* p) noexcept;
// Hands memory the heap keeps free back to the system where it can (after a long run whose
// worker threads left their heaps full of freed recordings).
void release_free_memory() noexcept;
// Makes every block of 1 MiB or more a mapping of its own, handed back to the system when
// freed. By default the heap raises that threshold each time such a block is freed (up to
// 32 MB on glibc), after which an hour's envelope, spectrogram levels or their working
// arrays land in the heap and stay there when freed: a window that shows one long
// recording after another then peaks at a size that depends on the order its frees
// happened in. Smaller blocks stay in the heap, where the window's own bookkeeping (table
// rows, paint buffers) reuses them without a page fault. For the desktop app, whose peak
// is what a user sees; the batch command keeps the default.
void return_large_blocks_at_once() noexcept;

// An owning array of trivially copyable T on allocate_large storage. Elements start
// undefined: the owner writes every one before reading it.
template <class T> class LargeArray {
  public:
    LargeArray() = default;
    explicit LargeArray(std::size_t n) : data_(static_cast<T*>(allocate_large(n * sizeof(T)))), size_(n) {}
    ~LargeArray() { free_large(data_); }
    LargeArray(LargeArray&& o) noexcept : data_(o.data_), size_(o.size_) {
        o.data_ = nullptr;
        o.size_ = 0;
    }
    LargeArray& operator=(LargeArray&& o) noexcept {
        if (this != &o) {
            free_large(data_);
            data_ = o.data_;
            size_ = o.size_;
            o.data_ = nullptr;
            o.size_ = 0;
        }
        return *this;
    }
    LargeArray(const LargeArray&) = delete;
    LargeArray& operator=(const LargeArray&) = delete;

    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }
    T& operator[](std::size_t i) { return data_[i]; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    // Hands the storage over; the new owner frees it with free_large.
    T* release() {
        T* p = data_;
        data_ = nullptr;
        size_ = 0;
        return p;
    }

  private:
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace pelmora
