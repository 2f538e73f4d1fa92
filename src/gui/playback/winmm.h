#pragma once

// The part of the Windows multimedia library (winmm) that the waveOut output uses: the
// three records it exchanges with winmm, declared here under our own names with the
// exact Windows layouts, and the ten functions behind an interface of ours. On Windows
// the interface is the loaded winmm.dll; elsewhere only tests implement it, which is what
// lets the output itself be built and tested on every platform.
//
// This header stays free of the Windows headers, so that it builds everywhere, and of
// Qt, so that the Windows-only loader that includes it can be compile-checked with a
// cross compiler that has no Qt.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

namespace pelmora {

namespace winmm {

constexpr std::uint32_t wave_mapper = 0xFFFFFFFFu; // the default output, converting formats as needed
constexpr std::uint32_t callback_null = 0;         // open flags: no callback of any kind
constexpr std::uint16_t format_pcm = 1;
constexpr std::uint32_t header_done = 1;     // set by winmm once the block has been played
constexpr std::uint32_t header_prepared = 2; // set while the block is prepared
constexpr std::uint32_t time_ms = 1;
constexpr std::uint32_t time_samples = 2;
constexpr std::uint32_t time_bytes = 4;

} // namespace winmm

// WAVEFORMATEX. Windows declares it byte-packed: 18 bytes, `rate` at offset 4.
#pragma pack(push, 1)
struct WaveFormat {
    std::uint16_t tag;
    std::uint16_t channels;
    std::uint32_t rate;
    std::uint32_t bytes_per_second;
    std::uint16_t align;
    std::uint16_t bits;
    std::uint16_t extra;
};
#pragma pack(pop)

static_assert(sizeof(WaveFormat) == 18);
static_assert(offsetof(WaveFormat, tag) == 0);
static_assert(offsetof(WaveFormat, channels) == 2);
static_assert(offsetof(WaveFormat, rate) == 4);
static_assert(offsetof(WaveFormat, bytes_per_second) == 8);
static_assert(offsetof(WaveFormat, align) == 12);
static_assert(offsetof(WaveFormat, bits) == 14);
static_assert(offsetof(WaveFormat, extra) == 16);

// WAVEHDR, naturally aligned; its pointer-wide fields move the later offsets between
// 32- and 64-bit Windows. The record is a template over the pointer width so that both
// layouts are checked on whatever machine compiles this, not only the one being built.
template <typename Pointer, typename Word> struct WaveHeaderOf {
    Pointer data;
    std::uint32_t length;
    std::uint32_t recorded;
    Word user;
    std::uint32_t flags; // written by winmm's own thread while the block is queued
    std::uint32_t loops;
    Pointer next;
    Word reserved;
};

using WaveHeader = WaveHeaderOf<void*, std::uintptr_t>;

namespace winmm_layout {

// A pointer or pointer-sized integer of 32-bit and of 64-bit Windows, aligned as
// Windows aligns it there (also on a host whose own alignment of 64-bit integers is 4).
struct alignas(4) Word32 {
    std::uint32_t bits;
};
struct alignas(8) Word64 {
    std::uint64_t bits;
};
using WaveHeader32 = WaveHeaderOf<Word32, Word32>;
using WaveHeader64 = WaveHeaderOf<Word64, Word64>;

static_assert(sizeof(WaveHeader32) == 32 && alignof(WaveHeader32) == 4);
static_assert(offsetof(WaveHeader32, data) == 0);
static_assert(offsetof(WaveHeader32, length) == 4);
static_assert(offsetof(WaveHeader32, recorded) == 8);
static_assert(offsetof(WaveHeader32, user) == 12);
static_assert(offsetof(WaveHeader32, flags) == 16);
static_assert(offsetof(WaveHeader32, loops) == 20);
static_assert(offsetof(WaveHeader32, next) == 24);
static_assert(offsetof(WaveHeader32, reserved) == 28);

static_assert(sizeof(WaveHeader64) == 48 && alignof(WaveHeader64) == 8);
static_assert(offsetof(WaveHeader64, data) == 0);
static_assert(offsetof(WaveHeader64, length) == 8);
static_assert(offsetof(WaveHeader64, recorded) == 12);
static_assert(offsetof(WaveHeader64, user) == 16);
static_assert(offsetof(WaveHeader64, flags) == 24);
static_assert(offsetof(WaveHeader64, loops) == 28);
static_assert(offsetof(WaveHeader64, next) == 32);
static_assert(offsetof(WaveHeader64, reserved) == 40);

static_assert(sizeof(void*) == 4 || sizeof(void*) == 8, "winmm exists only for 32- and 64-bit pointers");
static_assert(sizeof(std::uintptr_t) == sizeof(void*));
using Native = std::conditional_t<sizeof(void*) == 4, WaveHeader32, WaveHeader64>;
static_assert(sizeof(WaveHeader) == sizeof(Native) && alignof(WaveHeader) == alignof(Native));
static_assert(offsetof(WaveHeader, data) == offsetof(Native, data));
static_assert(offsetof(WaveHeader, length) == offsetof(Native, length));
static_assert(offsetof(WaveHeader, recorded) == offsetof(Native, recorded));
static_assert(offsetof(WaveHeader, user) == offsetof(Native, user));
static_assert(offsetof(WaveHeader, flags) == offsetof(Native, flags));
static_assert(offsetof(WaveHeader, loops) == offsetof(Native, loops));
static_assert(offsetof(WaveHeader, next) == offsetof(Native, next));
static_assert(offsetof(WaveHeader, reserved) == offsetof(Native, reserved));

} // namespace winmm_layout

// The MMTIME union u: `value` answers in milliseconds, samples or bytes; the SMPTE form
// is only there for its size.
union TimeValue {
    std::uint32_t value;
    std::uint8_t smpte[8];
};

// MMTIME: the same 12 bytes for both pointer widths.
struct MediaTime {
    std::uint32_t kind; // the format asked for; after the call, the format answered
    TimeValue time;
};

static_assert(sizeof(TimeValue) == 8 && alignof(TimeValue) == 4);
static_assert(sizeof(MediaTime) == 12 && alignof(MediaTime) == 4);
static_assert(offsetof(MediaTime, kind) == 0);
static_assert(offsetof(MediaTime, time) == 4);

// The waveOut device handle (HWAVEOUT): opaque, null when no device is open.
using WaveOut = void*;

// The ten winmm functions, each with winmm's own arguments; every one answers a result
// code, 0 on success. Implementations are called from one thread only.
class Winmm {
  public:
    virtual ~Winmm() = default;
    virtual std::uint32_t open(WaveOut* handle, std::uint32_t device, const WaveFormat* format,
                               std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) = 0;
    virtual std::uint32_t prepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) = 0;
    virtual std::uint32_t unprepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) = 0;
    virtual std::uint32_t write(WaveOut handle, WaveHeader* header, std::uint32_t size) = 0;
    virtual std::uint32_t get_position(WaveOut handle, MediaTime* time, std::uint32_t size) = 0;
    // `text` holds `capacity` UTF-16 code units, the terminating null included.
    virtual std::uint32_t get_error_text(std::uint32_t result, char16_t* text, std::uint32_t capacity) = 0;
    virtual std::uint32_t reset(WaveOut handle) = 0;
    virtual std::uint32_t close(WaveOut handle) = 0;
    virtual std::uint32_t pause(WaveOut handle) = 0;
    virtual std::uint32_t restart(WaveOut handle) = 0;
};

#ifdef _WIN32
// winmm.dll from the system folder with all ten functions resolved; null when it cannot
// be loaded or lacks one of them.
std::unique_ptr<Winmm> load_winmm();
#endif

} // namespace pelmora
