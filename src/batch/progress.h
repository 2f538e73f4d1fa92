#pragma once

#include "core/worker.h"

#include <QString>

#include <chrono>
#include <cstdio>

namespace pelmora {

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Gives a standard stream that the program was started without (a closed descriptor) a
// stand-in that refuses writes. Otherwise the next file the program opens, an exported
// copy say, would take its number and the results would be written into that file.
// Call first thing. Nothing to do on Windows.
void hold_standard_streams();

// A one-line report on standard error of how far a folder run is: recordings done of
// all, the time elapsed and an estimate of the time left. On a terminal the line is
// redrawn in place; otherwise (--progress into a file or a pipe) each report is a line
// of its own, at most one a second apart, plus the first and the last. Standard output
// never sees any of it. Used on one thread only: the one that prints the results.
class ProgressLine : public OrderedProgress {
  public:
    enum class Mode { off, terminal, lines };

    // Shown when `forced` (--progress) or when `err` is a terminal; drawn in place only
    // on a terminal. `out` is where results go: when it is the same terminal, the line
    // is taken away before each result and drawn again after it.
    static Mode mode_for(bool forced, std::FILE* err);

    // Reports "VERB: 0 of TOTAL recordings" at once.
    ProgressLine(std::FILE* err, std::FILE* out, Mode mode, const QString& verb, qsizetype total);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` recordings are finished. Called again with the same number it only keeps
    // the elapsed time moving, which matters while one long recording is being read.
    void report(qsizetype done) override;
    // Takes the line off the terminal before a result is printed to it.
    void before_output() override;
    // The last report, with the number done so far, and the end of the line.
    void finish();
    // Whether the line is shown at all.
    bool shown() const { return mode_ != Mode::off; }

    // "VERB: DONE of TOTAL recordings, M:SS elapsed[, about M:SS left | , done]".
    static QString text(const QString& verb, qsizetype done, qsizetype total,
                        std::chrono::milliseconds elapsed);

  private:
    using Clock = std::chrono::steady_clock;
    void draw();

    std::FILE* err_;
    Mode mode_;
    bool shares_terminal_;
    QString verb_;
    qsizetype total_;
    qsizetype done_ = 0;
    qsizetype shown_ = -1;      // the count last written, -1 before the first
    qsizetype drawn_width_ = 0; // characters of the line now on the terminal, 0 when none
    bool finished_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point last_ = start_;
};

} // namespace pelmora
