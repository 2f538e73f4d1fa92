/*
 * Replaces the audio before or after a recording's sentence with room tone taken from another
 * recording of the same folder. choose_silence searches the other WAV files, has quiet_ranges list
 * the quiet stretches outside their sentences, compares their level with the target's own room and
 * returns one section as a SilenceEdit. An EditsMap holds at most one edit per side;
 * build_silenced splices those sections around the untouched sentence, and preview_analysis moves
 * the sentence bounds to match. An edit is tied to the recording's digest and to the bounds it was
 * made for, so once either has changed it must be chosen again.
 */
#include "core/silence.h"

#include "core/folder_listing.h"
#include "core/noise.h"
#include "core/numeric.h"
#include "core/text_format.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace pelmora {

namespace {

// A Side cast from a number may be neither enumerator. The code below tests for Left and treats
// the rest as right, so such a value has to be refused first.
bool known(Side side) {
    return side == Side::Left || side == Side::Right;
}

// The callers' QT_TRANSLATE_NOOP only marks the text for translation and yields it unchanged, so
// the Failure carries the source sentence.
[[noreturn]] void fail(const char* text) {
    throw Failure(QString::fromUtf8(text));
}

// Modification time in nanoseconds, or nothing when the file cannot be examined.
std::optional<std::int64_t> modified_ns(const QString& path) {
    // This overload reports an error through ec instead of throwing, so a vanished file gives
    // nothing.
    std::error_code ec;
    const auto t = std::filesystem::last_write_time(std::filesystem::path(path.toStdWString()), ec);
    if (ec) return std::nullopt;
    // The file clock's epoch need not be 1970, so the number is only good for comparing with
    // another one from this function.
    return std::int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
}

// Frames count from `first` up to but not including `end`, and are multiplied by the channels
// because samples are interleaved: stereo frames 10 to 12 are samples 20 to 24. Bounds are not
// checked here, and `from` must be another buffer than `to`.
void append_frames(SampleBuffer& to, const SampleBuffer& from, qint64 first, qint64 end) {
    to.samples.insert(to.samples.end(), from.samples.begin() + first * from.channels,
                      from.samples.begin() + end * from.channels);
}

} // namespace

// ---------------------------------------------------------------------------------------
// Sides, SilenceEdit and EditsMap

QString side_name(Side side) {
    return side == Side::Left ? QStringLiteral("left") : QStringLiteral("right");
}

// Matches the exact lower-case names side_name gives; any other text yields nothing rather than a
// default side.
std::optional<Side> side_named(const QString& name) {
    if (name == QLatin1String("left")) return Side::Left;
    if (name == QLatin1String("right")) return Side::Right;
    return std::nullopt;
}

// A null `samples` becomes an empty buffer, so samples_ is never null and the other methods use it
// without a check.
SilenceEdit::SilenceEdit(Side side, Frame start, Frame end, SharedSamples samples, QString source_digest,
                         QString donor, Frame donor_start, Frame donor_end, int rate, QString donor_digest,
                         std::optional<double> level_offset_db)
    : side_(side), start_(start), end_(end),
      samples_(samples ? std::move(samples) : std::make_shared<const SampleBuffer>()),
      source_digest_(std::move(source_digest)), donor_(std::move(donor)), donor_start_(donor_start),
      donor_end_(donor_end), rate_(rate), donor_digest_(std::move(donor_digest)),
      level_offset_db_(level_offset_db) {}

// Empty unless the edit carries an offset, which choose_silence sets only when it had to settle
// for the closest section. An offset of -7.6 reads as 8 dB quieter.
QString SilenceEdit::level_sentence() const {
    if (!level_offset_db_) return {};
    const double db = *level_offset_db_;
    return QStringLiteral("Room tone %1 dB %2 than this recording's own")
        .arg(QString::number(qint64(round_half_even(std::abs(db)))),
             db < 0 ? QStringLiteral("quieter") : QStringLiteral("louder"));
}

QString SilenceEdit::description() const {
    // Without a rate the divisor is 1, which avoids a division by zero and shows frame numbers in
    // place of seconds. At 48000 Hz a donor start of 72000 shows as 1.5 s.
    const double r = rate_ > 0 ? double(rate_) : 1.0;
    // One arg call fills all the places together, so a percent sign and digit in the donor's file
    // name is not taken for a place to fill.
    return QStringLiteral("%1 · %2–%3s · %4s continuous")
        .arg(QFileInfo(donor_).fileName(), fixed(double(donor_start_) / r, 3),
             fixed(double(donor_end_) / r, 3), fixed(double(samples_->frames()) / r, 2));
}

// The shared pointers are compared first, so copies of one edit are equal without going through
// their audio. The donor's digest and the level offset take no part.
bool SilenceEdit::operator==(const SilenceEdit& o) const {
    return side_ == o.side_ && start_ == o.start_ && end_ == o.end_ &&
           (samples_ == o.samples_ || samples_->samples == o.samples_->samples) &&
           source_digest_ == o.source_digest_ && donor_ == o.donor_ && donor_start_ == o.donor_start_ &&
           donor_end_ == o.donor_end_ && rate_ == o.rate_;
}

// The pointer leads into entries_, so it must not be kept across a later set or remove.
const SilenceEdit* EditsMap::find(Side side) const {
    for (const Entry& e : entries_)
        if (e.first == side) return &e.second;
    return nullptr;
}

// Replaces the side's entry if there is one, which keeps at most one edit per side. That `key`
// agrees with the edit's own side is checked later, in build_silenced.
void EditsMap::set(Side key, const SilenceEdit& edit) {
    for (Entry& e : entries_)
        if (e.first == key) {
            e.second = edit;
            return;
        }
    entries_.emplace_back(key, edit);
}

// A side without an entry is left as it is: the range to erase is then empty.
void EditsMap::remove(Side side) {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.first == side; }),
        entries_.end());
}

// ---------------------------------------------------------------------------------------

SampleBuffer copy_frames(const SampleBuffer& from, qint64 first, qint64 end) {
    // The result owns its samples, so a short section can outlive the whole recording it was cut
    // from. The range excludes `end` and must lie inside `from`.
    SampleBuffer out;
    out.rate = from.rate;
    out.channels = from.channels;
    out.samples.assign(from.samples.begin() + first * from.channels,
                       from.samples.begin() + end * from.channels);
    return out;
}

// Edits and saved work compare recordings by this hex text, so a change in how it is formed would
// make every stored digest mismatch.
QString audio_digest(const SampleBuffer& samples) {
    return QString::fromLatin1(samples.identity().toHex());
}

// Cuts the audio on either side of the sentence into analysis frames, measures each one's power
// and peak, and returns the runs of quiet frames lasting at least a second, as start and exclusive
// end in the recording's own frames. Without a detected sentence there is no outside to search, so
// the list is empty.
std::vector<std::pair<qint64, qint64>> quiet_ranges(const SampleBuffer& samples, const Analysis& analysis) {
    std::vector<std::pair<qint64, qint64>> ranges;
    if (!analysis.detected || samples.rate <= 0 || samples.channels <= 0) return ranges;
    const int rate = samples.rate;
    const int C = samples.channels;
    const qint64 N = samples.frames();
    const int F = analysis_frame_length(rate);
    // Rounded up so that a run is never short of the full second build_silenced demands. With F of
    // 220 at 11025 Hz, 50 frames make only 11000 samples, so M is 51.
    const qint64 M = (qint64(rate) + F - 1) / F; // whole frames covering one second
    // A guard of 100 ms kept clear on both sides of the sentence, 4800 frames at 48000 Hz, so its
    // fading edges are not offered as room tone.
    const qint64 G = qint64(round_half_even(double(rate) * 0.1));
    // Relative to the donor's background; the caps keep a room louder than about -40 dBFS
    // (RMS 330) from passing as quiet.
    // The RMS is judged on 100 ms, over which steady rumble or pink noise still rises to
    // about 1.8 times the background of 20 ms frames; a breath or speech is well above 2.
    const double rms_limit = std::min(330.0, std::max(8.0, analysis.noise_rms * 2.0));
    // A background of 20 gives limits of 40 RMS and 120 peak; one of 3 gets the floors, 8 and 100;
    // one of 400 gets the caps, 330 and 2000.
    const double peak_limit = std::min(2000.0, std::max(100.0, analysis.noise_rms * 6));

    // The guard may swallow a whole region: a sentence starting at 3000 with G at 4800 leaves 0 to
    // 0, which counts as empty below.
    const std::pair<qint64, qint64> regions[2] = {{0, std::max<qint64>(0, analysis.start - G)},
                                                  {std::min(N, analysis.end + G), N}};
    const std::int16_t* data = samples.samples.data();
    std::vector<double> power; // per frame: mean square of its loudest channel
    std::vector<int> peaks;
    for (const auto& [lo, hi] : regions) {
        // A remainder too short for a whole analysis frame at the region's end is not judged and
        // never becomes part of a range.
        const qint64 count = hi > lo ? (hi - lo) / F : 0;
        if (count < M) continue;
        power.assign(std::size_t(count), 0.0);
        peaks.assign(std::size_t(count), 0);
        std::vector<qint64> sum_sq(static_cast<std::size_t>(C));
        for (qint64 f = 0; f < count; ++f) {
            // One contiguous pass over the frame's interleaved samples.
            const std::int16_t* frame = data + (lo + f * F) * C;
            std::fill(sum_sq.begin(), sum_sq.end(), 0);
            int low = 0, high = 0;
            // The mono and stereo branches work out the same sums and extremes as the general
            // loop, only without an inner loop over channels.
            if (C == 1) {
                qint64 sum = 0;
                for (int n = 0; n < F; ++n) {
                    const int v = frame[n];
                    // The square of a 16-bit sample is at most 2 to the power 30 and fits an int;
                    // the running sum needs the 64 bits.
                    sum += v * v;
                    low = std::min(low, v);
                    high = std::max(high, v);
                }
                sum_sq[0] = sum;
            } else if (C == 2) {
                qint64 left = 0, right = 0;
                for (int n = 0; n < 2 * F; n += 2) {
                    const int a = frame[n], b = frame[n + 1];
                    left += a * a;
                    right += b * b;
                    low = std::min(low, std::min(a, b));
                    high = std::max(high, std::max(a, b));
                }
                sum_sq[0] = left;
                sum_sq[1] = right;
            } else {
                for (int n = 0; n < F; ++n)
                    for (int c = 0; c < C; ++c) {
                        const int v = frame[qint64(n) * C + c];
                        sum_sq[std::size_t(c)] += v * v;
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
            }
            // The loudest channel decides, so noise in one channel is not averaged away by a
            // silent other one.
            qint64 loudest = 0;
            for (qint64 sum : sum_sq)
                loudest = std::max(loudest, sum);
            power[std::size_t(f)] = double(loudest) / double(F);
            // Both extremes start at 0 and are ints, so the result is never negative and a sample
            // of -32768 gives 32768 without overflow.
            peaks[std::size_t(f)] = std::max(high, -low);
        }
        // The RMS limit is judged on the mean power of the five frames (100 ms) centred on
        // each frame, as far as the region reaches; the peak on the frame alone.
        qint64 run_start = -1;
        // Ends the open run before frame `stop` and keeps it if it is long enough. With lo 0, F
        // 960 and M 50, a run from 10 to 70 becomes samples 9600 to 67200. Without an open run it
        // adds nothing.
        auto close_run = [&](qint64 stop) {
            if (run_start >= 0 && stop - run_start >= M)
                ranges.emplace_back(lo + run_start * F, lo + stop * F);
            run_start = -1;
        };
        // Comparing squares spares a square root for each frame.
        const double limit_sq = rms_limit * rms_limit;
        for (qint64 f = 0; f < count; ++f) {
            // The window shrinks at the region's edges: frame 0 is judged on three frames, frame 1
            // on four. The limit is scaled by the same number, so the edges are held to the same
            // mean.
            const qint64 from = std::max<qint64>(0, f - 2), to = std::min(count, f + 3);
            double sum = 0.0;
            for (qint64 k = from; k < to; ++k)
                sum += power[std::size_t(k)];
            const bool quiet =
                sum <= limit_sq * double(to - from) && double(peaks[std::size_t(f)]) <= peak_limit;
            if (quiet && run_start < 0) run_start = f;
            if (!quiet) close_run(f);
        }
        // A run still open at the region's end has no loud frame to close it and would be lost
        // without this call.
        close_run(count);
    }
    return ranges;
}

// RMS of the loudest channel, not a mix: a steady 3 on the left and 4 on the right give 4. The
// range is first cut to the buffer, and an empty one gives 0.
double section_level(const SampleBuffer& samples, qint64 first, qint64 end) {
    const int C = samples.channels;
    first = std::max<qint64>(0, first);
    end = std::min(end, samples.frames());
    if (C <= 0 || end <= first) return 0.0;
    std::vector<double> sum(std::size_t(C), 0.0);
    const std::int16_t* p = samples.samples.data() + first * C;
    for (qint64 f = first; f < end; ++f, p += C)
        for (int c = 0; c < C; ++c)
            sum[std::size_t(c)] += double(p[c]) * double(p[c]);
    return std::sqrt(*std::max_element(sum.begin(), sum.end()) / double(end - first));
}

// Pools the audio before and after the sentence into one RMS, so a longer side weighs more, and
// returns the loudest channel's value. Gives 0 when nothing is left to measure.
double room_level(const SampleBuffer& samples, qint64 start, qint64 end) {
    const int C = samples.channels;
    const qint64 N = samples.frames();
    // `start` is clamped first because it is the lower bound for `end`, and std::clamp needs its
    // bounds in order.
    start = std::clamp<qint64>(start, 0, N);
    end = std::clamp<qint64>(end, start, N);
    if (C <= 0) return 0.0;
    std::vector<double> sum(std::size_t(C), 0.0);
    qint64 counted = 0;
    for (const auto& [lo, hi] : {std::pair{qint64(0), start}, std::pair{end, N}}) {
        if (hi <= lo) continue;
        // One value per frame, the largest over the channels, so a click in a single channel takes
        // the frame out for all of them.
        std::vector<std::int32_t> envelope(std::size_t(hi - lo));
        const std::int16_t* p = samples.samples.data() + lo * C;
        for (qint64 f = lo; f < hi; ++f, p += C) {
            std::int32_t m = 0;
            for (int c = 0; c < C; ++c)
                m = std::max(m, std::abs(std::int32_t(p[c])));
            envelope[std::size_t(f - lo)] = m;
        }
        // Clicks are left out as the outside-sentence metering leaves them out.
        const SilencePeak kept = silence_peak_of_envelope(std::move(envelope), samples.rate);
        // The first pass left the pointer at the region's end, so it goes back to the start for
        // the sums.
        p = samples.samples.data() + lo * C;
        for (qint64 f = lo; f < hi; ++f, p += C) {
            // A negative envelope value marks a frame the metering left out; it counts neither in
            // the sum nor in the divisor.
            if (kept.envelope[std::size_t(f - lo)] < 0) continue;
            ++counted;
            for (int c = 0; c < C; ++c)
                sum[std::size_t(c)] += double(p[c]) * double(p[c]);
        }
    }
    if (counted == 0) return 0.0;
    return std::sqrt(*std::max_element(sum.begin(), sum.end()) / double(counted));
}

SilenceEdit choose_silence(const QString& path, const Analysis& analysis, Side side,
                           const std::optional<SilenceEdit>& previous, const StopFlag* stop,
                           const SearchProgress& progress, const DetectionSettings& detection,
                           RandomSource* random, SharedSamples target_samples) {
    // Goes through the other recordings in random order and returns a section from the first one
    // that matches the room's level. If none does, the closest section seen is returned, and if
    // there was none at all, NoDonorFound is thrown. Nothing is written to disk.
    RandomSource& rng = random ? *random : system_random();
    const QString target = resolved(path);
    if (!known(side)) fail(QT_TRANSLATE_NOOP("pelmora::Core", "Choose the left or right silence region."));

    const SharedSamples held =
        target_samples ? std::move(target_samples) : std::make_shared<const SampleBuffer>(read_audio(target));
    const SampleBuffer& samples = *held;
    const qint64 N = samples.frames();
    // The equality is exact, so the analysis must carry a duration computed by this same division.
    // One mapped by preview_analysis to another length is refused.
    if (samples.rate != analysis.rate || double(N) / double(samples.rate) != analysis.duration)
        fail(QT_TRANSLATE_NOOP("pelmora::Core", "Recording changed. Analyze the folder again."));
    const bool left = side == Side::Left;
    const qint64 replace_start = left ? 0 : analysis.end;
    const qint64 replace_end = left ? analysis.start : N;
    if (replace_end <= replace_start)
        fail(QT_TRANSLATE_NOOP("pelmora::Core",
                               "There is no audio outside this sentence boundary to replace."));

    std::vector<QString> candidates;
    const QDir folder = QFileInfo(target).absoluteDir();
    for (const QString& name : wav_names(folder)) {
        // Both paths go through resolved, so the comparison does not depend on how the folder was
        // spelled and the target is not its own donor.
        const QString candidate = resolved(folder.absoluteFilePath(name));
        if (candidate != target) candidates.push_back(candidate);
    }
    // A Fisher-Yates shuffle: each place from the last down swaps with a random one at or before
    // it, which makes all orders equally likely.
    for (std::size_t i = candidates.size(); i > 1; --i)
        std::swap(candidates[i - 1], candidates[std::size_t(rng.uniform(0, qint64(i) - 1))]);
    // Moves the previous donor to the end and keeps the shuffled order of the rest, so asking
    // again tries other recordings first but can still fall back on another section of the same
    // one.
    if (previous)
        std::stable_partition(candidates.begin(), candidates.end(),
                              [&](const QString& c) { return c != previous->donor(); });

    // A donor's quiet stretches lie outside its sentence: a negative margin would hand
    // out the edges of its speech as room tone.
    const DetectionSettings donor_detection{detection.sensitivity, std::max(0, detection.margin_ms)};
    const QString digest = audio_digest(samples);
    // The target's own room, which the section is to sound like.
    const double room = room_level(samples, analysis.start, analysis.end);
    const bool audible_room = room >= AUDIBLE_ROOM_RMS;
    // Positive means the donor is louder: a level of 20 in a room of 10 is about +6 dB. The floor
    // of 1 keeps the logarithm finite for digital silence, and puts two silent sides at 0 dB.
    auto offset_db = [&](double level) {
        return 20.0 * std::log10(std::max(level, 1.0) / std::max(room, 1.0));
    };
    // The closest section seen so far, for when no donor has one within ROOM_MATCH_DB.
    std::optional<SilenceEdit> closest;
    double closest_distance = 0.0;
    const int total = int(candidates.size());
    for (int i = 0; i < total; ++i) {
        // Asked once per candidate, so a cancel takes effect after the donor being read is
        // finished.
        if (stop && stop->is_set()) throw Cancelled(QStringLiteral("Silence replacement cancelled."));
        if (progress) progress(i + 1, total);
        const QString& candidate = candidates[std::size_t(i)];
        try {
            // Taken before reading and compared after detection, so a file written to in between
            // is passed over.
            const auto before = modified_ns(candidate);
            if (!before) continue;
            const SampleBuffer donor = read_audio(candidate);
            // Sections are spliced in sample for sample, without conversion, so both the rate and
            // the channels must agree.
            if (donor.rate != samples.rate || donor.channels != samples.channels) continue;
            const Analysis found = detect(donor, QFileInfo(candidate).fileName(), donor_detection);
            if (modified_ns(candidate) != before) continue; // changed while we looked at it
            auto ranges = quiet_ranges(donor, found);
            if (previous && candidate == previous->donor()) {
                // Only the exact range used before is dropped; the donor's other quiet ranges stay
                // available.
                ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                            [&](const auto& r) {
                                                return r.first == previous->donor_start() &&
                                                       r.second == previous->donor_end();
                                            }),
                             ranges.end());
            }
            std::vector<std::pair<qint64, qint64>> matching;
            std::optional<std::pair<qint64, qint64>> nearest;
            double nearest_distance = 0.0, nearest_offset = 0.0;
            for (const auto& r : ranges) {
                const double level = section_level(donor, r.first, r.second);
                // Digital silence under an audible room is a drop-out, never room tone.
                if (audible_room && level < DIGITAL_SILENCE_RMS) continue;
                const double offset = offset_db(level);
                if (std::abs(offset) <= ROOM_MATCH_DB) matching.push_back(r);
                // Tracked for matching ranges too, but used only when this donor has no match.
                if (!nearest || std::abs(offset) < nearest_distance) {
                    nearest = r;
                    nearest_distance = std::abs(offset);
                    nearest_offset = offset;
                }
            }
            // Copies just the section, so the donor's full buffer is freed when this round ends.
            // The digest is that of the whole donor, not of the section.
            auto edit = [&](std::pair<qint64, qint64> r, std::optional<double> offset) {
                auto section = std::make_shared<const SampleBuffer>(copy_frames(donor, r.first, r.second));
                return SilenceEdit(side, replace_start, replace_end, std::move(section), digest, candidate,
                                   r.first, r.second, samples.rate, audio_digest(donor), offset);
            };
            // The first donor with a match ends the search. It carries no offset, so
            // level_sentence stays empty for it.
            if (!matching.empty())
                return edit(matching[std::size_t(rng.uniform(0, qint64(matching.size()) - 1))], std::nullopt);
            // Reached only when every usable range of this donor was off by more than
            // ROOM_MATCH_DB. On equal distances the earlier donor stays.
            if (nearest && (!closest || nearest_distance < closest_distance)) {
                closest = edit(*nearest, nearest_offset);
                closest_distance = nearest_distance;
            }
        } catch (const Cancelled&) {
            // Without this clause the one below would swallow a cancel and go on to the next
            // candidate.
            throw;
        } catch (...) {
            // An unreadable, odd or vanishing candidate is simply not a donor.
            continue;
        }
    }
    if (closest) return *closest;
    QString text = QStringLiteral("No %1continuous quiet section of at least 1 second was found in another "
                                  "recording with matching sample rate and channels. No changes were made.")
                       .arg(previous ? QStringLiteral("different ") : QString());
    // Recordings whose names cannot be read were never candidates; saying so beats a
    // search that looks complete without them.
    const qsizetype unnamed = undecodable_wav_names(folder.absolutePath()).size();
    // For one such file the text reads "1 recording of the folder", "its name" and "rename it to
    // use it"; the last arg fills both places of %4.
    if (unnamed > 0)
        text += QStringLiteral(" %1 recording%2 of the folder could not be searched because %3 name is "
                               "not valid UTF-8; rename %4 to use %4.")
                    .arg(unnamed)
                    .arg(unnamed == 1 ? QString() : QStringLiteral("s"))
                    .arg(unnamed == 1 ? QStringLiteral("its") : QStringLiteral("their"))
                    .arg(unnamed == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    throw NoDonorFound(text);
}

// Checks all edits before building anything, so a refusal leaves no partial result. The output is
// the left part, the sentence and the right part in that order, each outer part being either the
// edit's section or the recording's own audio.
SampleBuffer build_silenced(const SampleBuffer& samples, const Analysis& analysis, const EditsMap& edits) {
    const QString digest = audio_digest(samples);
    const qint64 N = samples.frames();
    for (const auto& [key, edit] : edits.entries()) {
        if (!known(key) || edit.side() != key)
            fail(QT_TRANSLATE_NOOP("pelmora::Core", "Invalid silence region."));
        const bool left = key == Side::Left;
        const qint64 start = left ? 0 : analysis.end;
        const qint64 end = left ? analysis.start : N;
        // Moving a sentence boundary invalidates only the edit on that side, but one invalid edit
        // refuses the whole build.
        if (edit.start() != start || edit.end() != end || edit.source_digest() != digest ||
            edit.rate() != analysis.rate)
            fail(QT_TRANSLATE_NOOP(
                "pelmora::Core",
                "Recording or sentence boundaries changed. Reset silence and choose it again."));
        const SampleBuffer& section = edit.samples();
        // The length must equal the donor range the edit names, so a section cut short or joined
        // from pieces does not pass.
        if (section.channels != samples.channels || section.frames() < qint64(analysis.rate) ||
            section.frames() != edit.donor_end() - edit.donor_start())
            fail(QT_TRANSLATE_NOOP(
                "pelmora::Core",
                "Donor must be one complete, continuous section of at least 1 second with matching "
                "channels."));
    }
    // The loop above checks no bounds when there are no edits, and append_frames never does, so
    // this must come before any copying.
    if (analysis.start < 0 || analysis.start > analysis.end || analysis.end > N)
        fail(QT_TRANSLATE_NOOP(
            "pelmora::Core", "Recording or sentence boundaries changed. Reset silence and choose it again."));

    const SilenceEdit* left = edits.find(Side::Left);
    const SilenceEdit* right = edits.find(Side::Right);
    SampleBuffer out;
    out.rate = samples.rate;
    out.channels = samples.channels;
    // A section need not be as long as the part it replaces. With 96000 frames, a sentence from
    // 24000 to 72000 and a left section of 60000, the result has 60000 + 48000 + 24000 = 132000
    // frames.
    const qint64 L = left ? left->samples().frames() : analysis.start;
    const qint64 R = right ? right->samples().frames() : N - analysis.end;
    out.samples.reserve(std::size_t((L + (analysis.end - analysis.start) + R) * samples.channels));
    if (left)
        append_frames(out, left->samples(), 0, L);
    else
        append_frames(out, samples, 0, analysis.start);
    // The sentence is copied unchanged, with no fade or overlap at either join.
    append_frames(out, samples, analysis.start, analysis.end);
    if (right)
        append_frames(out, right->samples(), 0, R);
    else
        append_frames(out, samples, analysis.end, N);
    return out;
}

SharedSamples apply_silence(const SharedSamples& samples, const Analysis& analysis, const EditsMap& edits) {
    // Without edits the caller gets the same buffer back, not a copy, and none of build_silenced's
    // checks are made.
    if (edits.empty()) return samples;
    return std::make_shared<const SampleBuffer>(build_silenced(*samples, analysis, edits));
}

// Uses the same lengths as build_silenced, so the bounds fit its output, but checks nothing. The
// frame count comes back from the duration by rounding, since the product may miss a whole number
// slightly. In the example above the sentence moves to 60000 to 108000, and at 48000 Hz the
// duration becomes 2.75 s.
Analysis preview_analysis(const Analysis& analysis, const EditsMap& edits) {
    if (edits.empty()) return analysis;
    const SilenceEdit* left = edits.find(Side::Left);
    const SilenceEdit* right = edits.find(Side::Right);
    const qint64 L = left ? left->samples().frames() : analysis.start;
    const qint64 R = right
                         ? right->samples().frames()
                         : qint64(round_half_even(analysis.duration * double(analysis.rate))) - analysis.end;
    const qint64 S = analysis.end - analysis.start;
    Analysis mapped = analysis;
    mapped.start = L;
    mapped.end = L + S;
    mapped.duration = double(L + S + R) / double(analysis.rate);
    return mapped;
}

} // namespace pelmora
