// winmm.dll behind the Winmm interface. Windows only, and free of Qt on purpose: CI
// compiles this file with Debian's MinGW-w64 cross compilers, for 32- and 64-bit
// Windows, against their own Windows headers.

#include "gui/playback/winmm.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <mmsystem.h>

#include <cstddef>
#include <string>
#include <type_traits>

namespace pelmora {

namespace {

// Our declarations are handed to winmm as they are, so they must agree with the
// platform's own to the byte.
static_assert(sizeof(WaveFormat) == sizeof(WAVEFORMATEX));
static_assert(offsetof(WaveFormat, tag) == offsetof(WAVEFORMATEX, wFormatTag));
static_assert(offsetof(WaveFormat, channels) == offsetof(WAVEFORMATEX, nChannels));
static_assert(offsetof(WaveFormat, rate) == offsetof(WAVEFORMATEX, nSamplesPerSec));
static_assert(offsetof(WaveFormat, bytes_per_second) == offsetof(WAVEFORMATEX, nAvgBytesPerSec));
static_assert(offsetof(WaveFormat, align) == offsetof(WAVEFORMATEX, nBlockAlign));
static_assert(offsetof(WaveFormat, bits) == offsetof(WAVEFORMATEX, wBitsPerSample));
static_assert(offsetof(WaveFormat, extra) == offsetof(WAVEFORMATEX, cbSize));

// The platform declares WAVEHDR and MMTIME byte-packed too, but every field already sits
// at its natural offset, so only the records' own alignment differs (ours is the stricter).
static_assert(sizeof(WaveHeader) == sizeof(WAVEHDR));
static_assert(offsetof(WaveHeader, data) == offsetof(WAVEHDR, lpData));
static_assert(offsetof(WaveHeader, length) == offsetof(WAVEHDR, dwBufferLength));
static_assert(offsetof(WaveHeader, recorded) == offsetof(WAVEHDR, dwBytesRecorded));
static_assert(offsetof(WaveHeader, user) == offsetof(WAVEHDR, dwUser));
static_assert(offsetof(WaveHeader, flags) == offsetof(WAVEHDR, dwFlags));
static_assert(offsetof(WaveHeader, loops) == offsetof(WAVEHDR, dwLoops));
static_assert(offsetof(WaveHeader, next) == offsetof(WAVEHDR, lpNext));
static_assert(offsetof(WaveHeader, reserved) == offsetof(WAVEHDR, reserved));

static_assert(sizeof(MediaTime) == sizeof(MMTIME));
static_assert(offsetof(MediaTime, kind) == offsetof(MMTIME, wType));
static_assert(offsetof(MediaTime, time) == offsetof(MMTIME, u));
static_assert(sizeof(TimeValue) == sizeof(MMTIME::u));

static_assert(winmm::wave_mapper == WAVE_MAPPER);
static_assert(winmm::callback_null == CALLBACK_NULL);
static_assert(winmm::format_pcm == WAVE_FORMAT_PCM);
static_assert(winmm::header_done == WHDR_DONE);
static_assert(winmm::header_prepared == WHDR_PREPARED);
static_assert(winmm::time_ms == TIME_MS);
static_assert(winmm::time_samples == TIME_SAMPLES);
static_assert(winmm::time_bytes == TIME_BYTES);

static_assert(sizeof(HWAVEOUT) == sizeof(WaveOut));
static_assert(sizeof(wchar_t) == sizeof(char16_t));
static_assert(std::is_same_v<MMRESULT, UINT> && sizeof(UINT) == 4 && sizeof(DWORD) == 4);

// The functions as we call them: winmm's own signatures with our records and handle in
// place of the platform's, which the assertions above make interchangeable.
using OpenFn = MMRESULT(WINAPI*)(WaveOut*, UINT, const WaveFormat*, DWORD_PTR, DWORD_PTR, DWORD);
using HeaderFn = MMRESULT(WINAPI*)(WaveOut, WaveHeader*, UINT);
using PositionFn = MMRESULT(WINAPI*)(WaveOut, MediaTime*, UINT);
using ErrorTextFn = MMRESULT(WINAPI*)(MMRESULT, wchar_t*, UINT);
using HandleFn = MMRESULT(WINAPI*)(WaveOut);

// And those signatures as the platform declares them, so that a width or a calling
// convention of ours that drifts from winmm's fails here rather than on a user's machine.
static_assert(std::is_same_v<decltype(&::waveOutOpen), MMRESULT(WINAPI*)(LPHWAVEOUT, UINT, LPCWAVEFORMATEX,
                                                                         DWORD_PTR, DWORD_PTR, DWORD)>);
static_assert(
    std::is_same_v<decltype(&::waveOutPrepareHeader), MMRESULT(WINAPI*)(HWAVEOUT, LPWAVEHDR, UINT)>);
static_assert(
    std::is_same_v<decltype(&::waveOutUnprepareHeader), MMRESULT(WINAPI*)(HWAVEOUT, LPWAVEHDR, UINT)>);
static_assert(std::is_same_v<decltype(&::waveOutWrite), MMRESULT(WINAPI*)(HWAVEOUT, LPWAVEHDR, UINT)>);
static_assert(std::is_same_v<decltype(&::waveOutGetPosition), MMRESULT(WINAPI*)(HWAVEOUT, LPMMTIME, UINT)>);
static_assert(std::is_same_v<decltype(&::waveOutGetErrorTextW), MMRESULT(WINAPI*)(MMRESULT, LPWSTR, UINT)>);
static_assert(std::is_same_v<decltype(&::waveOutReset), MMRESULT(WINAPI*)(HWAVEOUT)>);
static_assert(std::is_same_v<decltype(&::waveOutClose), MMRESULT(WINAPI*)(HWAVEOUT)>);
static_assert(std::is_same_v<decltype(&::waveOutPause), MMRESULT(WINAPI*)(HWAVEOUT)>);
static_assert(std::is_same_v<decltype(&::waveOutRestart), MMRESULT(WINAPI*)(HWAVEOUT)>);

class LoadedWinmm final : public Winmm {
  public:
    explicit LoadedWinmm(HMODULE module) : module_(module) {}
    ~LoadedWinmm() override { FreeLibrary(module_); }
    LoadedWinmm(const LoadedWinmm&) = delete;
    LoadedWinmm& operator=(const LoadedWinmm&) = delete;

    bool resolve() {
        return find(open_, "waveOutOpen") && find(prepare_, "waveOutPrepareHeader") &&
               find(unprepare_, "waveOutUnprepareHeader") && find(write_, "waveOutWrite") &&
               find(position_, "waveOutGetPosition") && find(error_text_, "waveOutGetErrorTextW") &&
               find(reset_, "waveOutReset") && find(close_, "waveOutClose") && find(pause_, "waveOutPause") &&
               find(restart_, "waveOutRestart");
    }

    std::uint32_t open(WaveOut* handle, std::uint32_t device, const WaveFormat* format,
                       std::uintptr_t callback, std::uintptr_t instance, std::uint32_t flags) override {
        return open_(handle, device, format, callback, instance, flags);
    }
    std::uint32_t prepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) override {
        return prepare_(handle, header, size);
    }
    std::uint32_t unprepare_header(WaveOut handle, WaveHeader* header, std::uint32_t size) override {
        return unprepare_(handle, header, size);
    }
    std::uint32_t write(WaveOut handle, WaveHeader* header, std::uint32_t size) override {
        return write_(handle, header, size);
    }
    std::uint32_t get_position(WaveOut handle, MediaTime* time, std::uint32_t size) override {
        return position_(handle, time, size);
    }
    std::uint32_t get_error_text(std::uint32_t result, char16_t* text, std::uint32_t capacity) override {
        return error_text_(result, reinterpret_cast<wchar_t*>(text), capacity);
    }
    std::uint32_t reset(WaveOut handle) override { return reset_(handle); }
    std::uint32_t close(WaveOut handle) override { return close_(handle); }
    std::uint32_t pause(WaveOut handle) override { return pause_(handle); }
    std::uint32_t restart(WaveOut handle) override { return restart_(handle); }

  private:
    template <typename Fn> bool find(Fn& fn, const char* name) {
        const FARPROC proc = GetProcAddress(module_, name);
        // Through a function type without parameters, the form of cast between unrelated
        // function pointer types that compilers accept without a warning.
        fn = reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(proc));
        return proc != nullptr;
    }

    HMODULE module_;
    OpenFn open_ = nullptr;
    HeaderFn prepare_ = nullptr;
    HeaderFn unprepare_ = nullptr;
    HeaderFn write_ = nullptr;
    PositionFn position_ = nullptr;
    ErrorTextFn error_text_ = nullptr;
    HandleFn reset_ = nullptr;
    HandleFn close_ = nullptr;
    HandleFn pause_ = nullptr;
    HandleFn restart_ = nullptr;
};

} // namespace

std::unique_ptr<Winmm> load_winmm() {
    // By full path from the system folder, never through the search path, so that a
    // winmm.dll lying in the working folder (a folder of recordings, say) is never loaded.
    wchar_t folder[MAX_PATH];
    const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    const std::wstring path = std::wstring(folder, n) + L"\\winmm.dll";
    const HMODULE module = LoadLibraryW(path.c_str());
    if (!module) return nullptr;
    auto api = std::make_unique<LoadedWinmm>(module);
    if (!api->resolve()) return nullptr;
    return api;
}

} // namespace pelmora
