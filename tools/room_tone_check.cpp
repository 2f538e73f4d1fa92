// pelmora-room-tone-check: how often the donor search finds room tone for the takes of
// real folders, how close its level is to each take's own room, and whether a sound that
// is not room tone ever ends up in a chosen section. Every folder is copied; in the copy
// every third take gets a sound 0.5 s after its sentence, in turn a click (3 ms), a knock
// (15 ms thump), a breath (350 ms of noise at four times the room) and a cough (250 ms of
// loud noise). Then each take asks for room tone after OUT, as the "Silence" button does.
//
//   pelmora-room-tone-check FOLDER...

#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/random_source.h"
#include "core/silence.h"
#include "wav_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <cmath>
#include <map>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// Adds sound `kind` at `at` into `b`; returns its frames.
std::pair<qint64, qint64> add_sound(SampleBuffer& b, int kind, qint64 at, double room) {
    const int R = b.rate, C = b.channels;
    const double seconds[] = {0.003, 0.015, 0.35, 0.25};
    const qint64 length = qint64(seconds[kind] * R);
    Signal s(R, 1, length);
    if (kind == 0)
        for (qint64 f = 0; f < length; ++f)
            s.set(f, std::int16_t(f % 2 ? 6000 : -6000));
    if (kind == 1)
        for (qint64 f = 0; f < length; ++f)
            s.set(f, std::int16_t(4000 * std::exp(-double(f) / (0.004 * R)) *
                                  std::sin(2 * M_PI * 200 * double(f) / R)));
    if (kind == 2) s.noise(4 * room * std::sqrt(3.0), 77);
    if (kind == 3) s.noise(3000, 78);
    const qint64 end = std::min(b.frames(), at + length);
    for (qint64 f = at; f < end; ++f)
        for (int c = 0; c < C; ++c) {
            auto& v = b.samples[std::size_t(f * C + c)];
            v = std::int16_t(std::clamp(int(v) + int(s.samples[std::size_t(f - at)]), -32768, 32767));
        }
    return {at, end};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList folders = app.arguments().mid(1);
    if (folders.isEmpty()) {
        out << "usage: pelmora-room-tone-check FOLDER...\n";
        return 2;
    }
    int all_takes = 0, all_found = 0, all_matched = 0, all_hits = 0;
    for (const QString& folder : folders) {
        QTemporaryDir copy;
        std::map<QString, std::pair<qint64, qint64>> sounds; // by copied path
        const QStringList paths = folder_paths(folder).paths;
        int k = 0;
        for (int i = 0; i < paths.size(); ++i) {
            SampleBuffer b = read_audio(paths[i]);
            const QString to = QFileInfo(copy.filePath(QFileInfo(paths[i]).fileName())).absoluteFilePath();
            if (i % 3 == 2) {
                const Analysis a = detect(b, QFileInfo(paths[i]).fileName());
                const double room = room_level(b, a.start, a.end);
                const qint64 at = a.end + qint64(0.5 * b.rate);
                if (at < b.frames()) sounds[to] = add_sound(b, k++ % 4, at, room);
            }
            Signal s(b.rate, b.channels, 0);
            s.samples = b.samples;
            write_wav(to, s);
        }
        int found = 0, matched = 0, hits = 0;
        QStringList notes;
        const QStringList copies = folder_paths(copy.path()).paths;
        SeededRandom random(1);
        for (const QString& take : copies) {
            try {
                const Analysis a = analyze(take);
                const SilenceEdit e =
                    choose_silence(take, a, Side::Right, std::nullopt, nullptr, {}, {}, &random);
                ++found;
                if (!e.level_offset_db())
                    ++matched;
                else
                    notes << e.level_sentence();
                for (const auto& [path, range] : sounds)
                    if (QFileInfo(path).canonicalFilePath() == e.donor() && e.donor_start() < range.second &&
                        e.donor_end() > range.first)
                        ++hits;
            } catch (const std::exception&) {
            }
        }
        out << folder << ": " << found << " of " << copies.size() << " takes found room tone, " << matched
            << " within 6 dB of their own room; sounds inside a chosen section: " << hits;
        if (!notes.isEmpty()) out << " (" << notes.join(QStringLiteral("; ")) << ")";
        out << "\n";
        all_takes += int(copies.size());
        all_found += found;
        all_matched += matched;
        all_hits += hits;
    }
    out << "all: " << all_found << " of " << all_takes << " found ("
        << QString::number(100.0 * all_found / std::max(1, all_takes), 'f', 1) << " %), " << all_matched
        << " within 6 dB, sounds inside a chosen section: " << all_hits << "\n";
    return 0;
}
