#pragma once

#include <algorithm>
#include <cstdint>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace pelmora {

// The largest and smallest of runs of 16-bit samples, kept in 32-bit arithmetic so that
// -32768 gives a peak of 32768. Every copy's check and every rewritten copy's peak go
// through here, so eight samples are taken at a time where SSE2 is there; min and max are
// exact, so the result is the same as one sample at a time.
class SamplePeak {
  public:
    void add(const std::int16_t* p, const std::int16_t* stop) {
#ifdef __SSE2__
        if (stop - p >= 8) {
            __m128i vlo = _mm_setzero_si128(), vhi = _mm_setzero_si128();
            for (; stop - p >= 8; p += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                vlo = _mm_min_epi16(vlo, v);
                vhi = _mm_max_epi16(vhi, v);
            }
            alignas(16) std::int16_t lanes_lo[8], lanes_hi[8];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes_lo), vlo);
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes_hi), vhi);
            for (int k = 0; k < 8; ++k) {
                lo_ = std::min<std::int32_t>(lo_, lanes_lo[k]);
                hi_ = std::max<std::int32_t>(hi_, lanes_hi[k]);
            }
        }
#endif
        for (; p != stop; ++p) {
            lo_ = std::min<std::int32_t>(lo_, *p);
            hi_ = std::max<std::int32_t>(hi_, *p);
        }
    }
    int value() const {
        return std::max(hi_, -lo_);
    }

  private:
    std::int32_t lo_ = 0, hi_ = 0;
};

inline int sample_peak(const std::int16_t* p, const std::int16_t* stop) {
    SamplePeak peak;
    peak.add(p, stop);
    return peak.value();
}

} // namespace pelmora
