// pelmora-word-extent: how often the detected sentence holds the whole of the audible
// speech, at several sentence margins, with and without the word-safe refinement.
// "Audible" is every 10 ms window whose RMS lies within 26 dB of the recording's loudest
// 10 ms window; a recording keeps its speech when each such window lies wholly inside
// [IN, OUT), and is "cut" when one lies more than 50 ms outside. "Slack" is the quiet
// kept after the last audible window (OUT minus its end, 0 when it is cut there). The
// windows are a fixed measure, independent of detection's own frames and thresholds, so
// the figures judge detection instead of restating it.
//
//   pelmora-word-extent [--threshold X] [--margins 0,150] [--refine on|off|both] [--list]
//                       FILE_OR_FOLDER...

#include "core/audio_core.h"
#include "core/folder_listing.h"
#include "core/numeric.h"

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

// A window is 480 frames at 48000 Hz. The range is applied to power, so 26 dB below the loudest is
// a factor of 10^-2.6, about 0.0025, or roughly a twentieth of its amplitude.
constexpr double WINDOW_SECONDS = 0.010;
constexpr double RANGE_DB = 26.0;

// First frame of the first and end frame of the last window within RANGE_DB of the
// loudest; {-1, -1} for a silent recording.
std::pair<qint64, qint64> audible_extent(const SampleBuffer& b) {
    // The lower bound of one frame matters because w is also the loop's step: at zero the loop
    // below would never advance.
    const qint64 w = std::max<qint64>(1, std::llround(b.rate * WINDOW_SECONDS));
    std::vector<double> power;
    // Only full windows count. With w = 480, a recording of 1000 frames is measured up to frame
    // 960, and one shorter than a window yields no power at all.
    for (qint64 from = 0; from + w <= b.frames(); from += w) {
        double sum = 0.0;
        for (qint64 f = from; f < from + w; ++f)
            for (int c = 0; c < b.channels; ++c) {
                const double v = b.at(f, c);
                sum += v * v;
            }
        // This is the mean square over frames and channels together, so a sound in just one of two
        // stereo channels counts at half its power.
        power.push_back(sum / double(w * b.channels));
    }
    double loudest = 0.0;
    for (double p : power)
        loudest = std::max(loudest, p);
    // Covers both an empty list and pure digital silence. Without it the floor would be 0 and
    // every silent window would pass as audible.
    if (loudest <= 0.0) return {-1, -1};
    const double floor = loudest * std::pow(10.0, -RANGE_DB / 10.0);
    qint64 first = -1, last = -1;
    for (std::size_t i = 0; i < power.size(); ++i)
        if (power[i] >= floor) {
            // The extent spans from the first to the last loud window, whatever quiet lies
            // between. With w = 480 and loud windows 3 and 7, it is [1440, 3840), the end being
            // exclusive like OUT.
            if (first < 0) first = qint64(i) * w;
            last = qint64(i + 1) * w;
        }
    return {first, last};
}

// Expands folders and passes other paths through unchecked, so a mistyped file name surfaces
// later, when main tries to read it. Repeats stay: a file given both by name and through its
// folder is measured twice.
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
    std::vector<int> margins{0, 150};
    std::vector<bool> refines{true, false};
    bool list = false;
    QStringList inputs;
    const char* usage = "usage: pelmora-word-extent [--threshold X] [--margins 0,150] [--refine on|off|both] "
                        "[--list] FILE_OR_FOLDER...\n";
    // Options and inputs may come in any order. An option that needs a value but stands last fails
    // its own test and ends up in the unknown-option branch.
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            out << usage
                << "For each margin, with the word-safe refinement on and off: the recordings whose audio "
                   "within 26 dB of their loudest 10 ms lies inside the detected [IN, OUT), the share cut "
                   "(some of it more than 50 ms outside), and the median and 95th percentile of the quiet "
                   "kept after the last audible 10 ms.\n";
            return 0;
        } else if (a == QLatin1String("--threshold") && i + 1 < args.size()) {
            threshold = args[++i].toDouble();
        } else if (a == QLatin1String("--margins") && i + 1 < args.size()) {
            margins.clear();
            for (const QString& m : args[++i].split(QLatin1Char(',')))
                margins.push_back(m.toInt());
        } else if (a == QLatin1String("--refine") && i + 1 < args.size()) {
            const QString v = args[++i];
            if (v == QLatin1String("on"))
                refines = {true};
            else if (v == QLatin1String("off"))
                refines = {false};
            else if (v == QLatin1String("both"))
                refines = {true, false};
            else {
                err << "pelmora-word-extent: --refine takes on, off or both\n";
                return 2;
            }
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
        err << usage;
        return 2;
    }
    // Tallies for one pairing of margin and refinement. Both kept and cut are subsets of detected,
    // and slack_ms gains one entry per detected recording.
    struct Setting {
        int margin;
        bool refine;
        int kept = 0, cut = 0, detected = 0;
        std::vector<double> slack_ms;
    };
    // The order here is also that of the columns in --list and of the summary rows. By default it
    // is refined 0, refined 150, bare 0, bare 150.
    std::vector<Setting> settings;
    for (bool r : refines)
        for (int m : margins)
            settings.push_back(Setting{m, r, 0, 0, 0, {}});
    const QStringList files = recordings_of(inputs, err);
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
        // Measured once per recording, since the audible extent does not depend on any setting.
        const auto [first, last] = audible_extent(b);
        QString line = QFileInfo(path).fileName();
        for (Setting& s : settings) {
            const QString label = QStringLiteral("%1%2ms").arg(s.refine ? "" : "bare ").arg(s.margin);
            DetectionSettings detection{threshold, s.margin};
            detection.refine = s.refine;
            const Analysis a = detect(b, QFileInfo(path).fileName(), detection);
            // Recordings without a detected sentence or without audible sound stay out of every
            // tally, so the percentages and slack figures cover the rest alone.
            if (!a.detected || first < 0) {
                line += QStringLiteral("  %1:-").arg(label);
                continue;
            }
            ++s.detected;
            const bool holds = first >= a.start && last <= a.end;
            if (holds) ++s.kept;
            const qint64 tolerance = b.rate / 20; // 50 ms
            // Between whole and cut lies "near", which adds to neither count. At 48000 Hz the
            // tolerance is 2400 frames: speech ending 1000 frames after OUT is near, 3000 frames
            // after is cut.
            const bool cut = first < a.start - tolerance || last > a.end + tolerance;
            if (cut) ++s.cut;
            // With OUT at 96000 and the last audible window ending at 91200, 4800 frames at 48000
            // Hz give 100 ms.
            s.slack_ms.push_back(double(std::max<qint64>(0, a.end - last)) * 1000.0 / b.rate);
            // Both figures are signed the same way: positive means audible sound lies outside the
            // section at that end, negative means quiet is kept there.
            line += QStringLiteral("  %1:%2(in %3, out %4)")
                        .arg(label, cut     ? QStringLiteral("cut")
                                    : holds ? QStringLiteral("ok")
                                            : QStringLiteral("near"))
                        .arg(double(a.start - first) * 1000.0 / b.rate, 0, 'f', 0)
                        .arg(double(last - a.end) * 1000.0 / b.rate, 0, 'f', 0);
        }
        if (list) out << line << "\n";
    }
    out << "recordings " << files.size() << ", unreadable " << unreadable << ", threshold " << threshold
        << "\n";
    for (const Setting& s : settings) {
        const double cut_pct = s.detected > 0 ? 100.0 * s.cut / s.detected : 0.0;
        out << (s.refine ? "refined" : "bare   ") << " margin " << s.margin << " ms: " << s.detected
            << " detected, " << s.kept << " whole, cut " << QString::number(cut_pct, 'f', 1)
            << " %, slack median " << QString::number(percentile(s.slack_ms, 50), 'f', 0)
            << " ms, 95th percentile " << QString::number(percentile(s.slack_ms, 95), 'f', 0) << " ms\n";
    }
    out.flush();
    // The status reflects reading only: cut sentences still give 0, and one unreadable recording
    // gives 1 after the full report is printed.
    return unreadable > 0 ? 1 : 0;
}
