#include "batch/progress.h"

namespace pelmora {

namespace {

using std::chrono::milliseconds;
using namespace std::chrono_literals;

QString clock_text(milliseconds t) {
    const qint64 s = t.count() / 1000;
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

void write(std::FILE* f, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), f);
    std::fflush(f);
}

} // namespace

ProgressLine::Mode ProgressLine::mode_for(bool forced, std::FILE* err) {
    if (is_terminal(err)) return Mode::terminal;
    return forced ? Mode::lines : Mode::off;
}

ProgressLine::ProgressLine(std::FILE* err, std::FILE* out, Mode mode, const QString& verb, qsizetype total)
    : err_(err), mode_(mode), shares_terminal_(mode == Mode::terminal && is_terminal(out)), verb_(verb),
      total_(total) {
    if (mode_ != Mode::off) draw();
}

ProgressLine::~ProgressLine() {
    finish();
}

QString ProgressLine::text(const QString& verb, qsizetype done, qsizetype total, milliseconds elapsed) {
    QString t = QStringLiteral("%1: %2 of %3 recordings, %4 elapsed")
                    .arg(verb)
                    .arg(done)
                    .arg(total)
                    .arg(clock_text(elapsed));
    if (done >= total)
        t += QStringLiteral(", done");
    else if (done > 0) // the time per recording so far, for the recordings still to go
        t += QStringLiteral(", about %1 left").arg(clock_text(elapsed * (total - done) / done));
    return t;
}

void ProgressLine::report(qsizetype done) {
    if (mode_ == Mode::off || finished_) return;
    done_ = done;
    const auto since = Clock::now() - last_;
    bool due;
    if (mode_ == Mode::terminal)
        due = drawn_width_ == 0 || since >= 1s || (done != shown_ && (since >= 100ms || done >= total_));
    else // a log gets a line for news, not for every recording
        due = (done != shown_ && (since >= 1s || done >= total_)) || since >= 10s;
    if (due) draw();
}

void ProgressLine::before_output() {
    if (!shares_terminal_ || drawn_width_ == 0) return;
    write(err_, QLatin1Char('\r') + QString(drawn_width_, QLatin1Char(' ')) + QLatin1Char('\r'));
    drawn_width_ = 0;
}

void ProgressLine::finish() {
    if (mode_ == Mode::off || finished_) return;
    // The elapsed time is final now: a terminal line taken away for a result, or showing
    // an older count, is drawn once more; a log only needs a count it has not had.
    if (shown_ != done_ || (mode_ == Mode::terminal && drawn_width_ == 0)) draw();
    if (mode_ == Mode::terminal) write(err_, QStringLiteral("\n"));
    finished_ = true;
}

void ProgressLine::draw() {
    last_ = Clock::now();
    shown_ = done_;
    const QString t = text(verb_, done_, total_, std::chrono::duration_cast<milliseconds>(last_ - start_));
    if (mode_ == Mode::lines) {
        write(err_, t + QLatin1Char('\n'));
        return;
    }
    // Spaces wipe what a longer previous line left behind, without terminal escape codes.
    const qsizetype width = t.size();
    write(err_,
          QLatin1Char('\r') + t + QString(std::max<qsizetype>(0, drawn_width_ - width), QLatin1Char(' ')));
    drawn_width_ = width;
}

} // namespace pelmora
