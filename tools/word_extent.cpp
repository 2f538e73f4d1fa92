// pelmora-word-extent: how often the detected sentence holds the whole of the audible
// speech, at several sentence margins. "Audible" is every 10 ms window whose RMS lies
// within 26 dB of the recording's loudest 10 ms window; a recording keeps its speech
// when each such window lies wholly inside [IN, OUT). The windows are a fixed measure,
// independent of detection's own frames and thresholds, so the figure judges detection
// instead of restating it.
//
//   pelmora-word-extent [--threshold X] [--margins 0,100,150,200] [--list] FILE_OR_FOLDER...

#include "core/audio_core.h"
#include "core/folder_listing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <exception>
#include <vector>

using namespace pelmora;

namespace {

// Turns command-line paths into a list of files, then measures each file twice. The audible extent
// is taken once per recording from fixed windows, while detection runs again for each margin, and
// the two ranges are compared in frames. The results go into counters that run parallel to the
// list of margins, so one index serves them all. The summary is printed after the last file.
constexpr double WINDOW_SECONDS = 0.010;
constexpr double RANGE_DB = 26.0;

// First frame of the first and end frame of the last window within RANGE_DB of the
// loudest; {-1, -1} for a silent recording.
std::pair<qint64, qint64> audible_extent(const SampleBuffer& b) {
    // At 8000 Hz this is 80 frames. The lower bound of 1 keeps the loop below advancing at very
    // low rates.
    const qint64 w = std::max<qint64>(1, std::llround(b.rate * WINDOW_SECONDS));
    std::vector<double> power;
    // Only whole windows are measured. Leftover frames at the end are ignored, and a recording
    // shorter than one window yields none, so it counts as silent.
    for (qint64 from = 0; from + w <= b.frames(); from += w) {
        double sum = 0.0;
        for (qint64 f = from; f < from + w; ++f)
            for (int c = 0; c < b.channels; ++c) {
                const double v = b.at(f, c);
                sum += v * v;
            }
        // Mean square over all channels together, left without a square root because only ratios
        // matter.
        power.push_back(sum / double(w * b.channels));
    }
    double loudest = 0.0;
    for (double p : power)
        loudest = std::max(loudest, p);
    if (loudest <= 0.0) return {-1, -1};
    // These are powers, hence the division by 10 and not 20: 26 dB down is a factor of about
    // 0.0025, or about 0.05 in amplitude.
    const double floor = loudest * std::pow(10.0, -RANGE_DB / 10.0);
    qint64 first = -1, last = -1;
    // Quiet windows between the first and last hit don't matter. The loudest window itself passes,
    // so both ends are set here.
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] >= floor) {
            if (first < 0) first = qint64(i) * w;
            // The end is exclusive: with 80-frame windows, hits from index 3 to 7 give {240, 640}.
            last = qint64(i + 1) * w;
        }
    return {first, last};
}

// Expands folders and passes other arguments on unchecked. A folder that fails to list is reported
// and the rest still go on. Duplicates stay and are counted twice.
QStringList recordings_of(const QStringList& arguments, QTextStream& err) {
    QStringList files;
    for (const QString& a : arguments) {
        const QFileInfo info(a);
        if (info.isDir()) {
            try {
                files += folder_paths(a).paths;
            } catch (const std::exception& e) {
                err << a << ": " << QString::fromUtf8(e.what()) << "\n";
            }
        } else {
            files << a;
        }
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout), err(stderr);
    QStringList args = app.arguments().mid(1);
    double threshold = DEFAULT_SENSITIVITY;
    std::vector<int> margins{0, 100, 150, 200};
    bool list = false;
    QStringList inputs;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << "usage: pelmora-word-extent [--threshold X] [--margins 0,100,150,200] [--list] "
                   "FILE_OR_FOLDER...\n"
                   "Counts the recordings whose audio within 26 dB of their loudest 10 ms lies inside "
                   "the detected [IN, OUT), at each margin.\n";
            return 0;
        } else if (a == QLatin1String("--threshold") && i + 1 < args.size()) {
            threshold = args[++i].toDouble();
        } else if (a == QLatin1String("--margins") && i + 1 < args.size()) {
            // A given list replaces the default margins instead of adding to them.
            margins.clear();
            for (const QString& m : args[++i].split(QLatin1Char(',')))
                margins.push_back(m.toInt());
        } else if (a == QLatin1String("--list")) {
            list = true;
        } else if (a.startsWith(QLatin1String("--"))) {
            err << "pelmora-word-extent: unknown option " << a << "\n";
            return 2;
        } else {
            inputs << a;
        }
    }
    if (inputs.isEmpty()) {
        err << "usage: pelmora-word-extent [--threshold X] [--margins LIST] [--list] FILE_OR_FOLDER...\n";
        return 2;
    }
    const QStringList files = recordings_of(inputs, err);
    // Sized only now, since parsing may have changed the number of margins.
    std::vector<int> kept(margins.size(), 0), near(margins.size(), 0), detected(margins.size(), 0);
    int unreadable = 0;
    for (const QString& path : files) {
        SampleBuffer b;
        try {
            b = read_audio(path);
        } catch (const std::exception& e) {
            err << path << ": " << QString::fromUtf8(e.what()) << "\n";
            ++unreadable;
            continue;
        }
        const auto [first, last] = audible_extent(b);
        QString line = QFileInfo(path).fileName();
        for (std::size_t m = 0; m < margins.size(); ++m) {
            const Analysis a = detect(b, QFileInfo(path).fileName(), {threshold, margins[m]});
            // Such a recording is left out of this margin's total as well, so the summary's "of"
            // figure covers only recordings that were compared.
            if (!a.detected || first < 0) {
                line += QStringLiteral("  %1ms:-").arg(margins[m]);
                continue;
            }
            ++detected[m];
            // Both ends are exclusive, so equal ends still count as held.
            const bool holds = first >= a.start && last <= a.end;
            if (holds) ++kept[m];
            // The looser reading: nothing audible more than 50 ms outside.
            const qint64 slack = b.rate / 20;
            // Whatever is kept also passes here, so near is never below kept. At 8000 Hz the slack
            // is 400 frames.
            if (first >= a.start - slack && last <= a.end + slack) ++near[m];
            // Positive numbers are milliseconds of audible sound cut off, negative ones are room
            // to spare: at 8000 Hz, IN at 1000 with sound from 840 shows 20.
            line += QStringLiteral("  %1ms:%2(in %3, out %4)")
                        .arg(margins[m])
                        .arg(holds ? QStringLiteral("ok") : QStringLiteral("cut"))
                        .arg(double(a.start - first) * 1000.0 / b.rate, 0, 'f', 0)
                        .arg(double(last - a.end) * 1000.0 / b.rate, 0, 'f', 0);
        }
        if (list) out << line << "\n";
    }
    out << "recordings " << files.size() << ", unreadable " << unreadable << ", threshold " << threshold
        << "\n";
    for (std::size_t m = 0; m < margins.size(); ++m)
        out << "margin " << margins[m] << " ms: " << kept[m] << " of " << detected[m]
            << " detected keep all audio within 26 dB of their loudest 10 ms inside [IN, OUT); " << near[m]
            << " have none of it more than 50 ms outside\n";
    out.flush();
    // Cut sentences don't affect the exit code.
    return unreadable > 0 ? 1 : 0;
}
