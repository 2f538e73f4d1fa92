#pragma once

// Analysis records made up for tests and benchmarks, one group of fields at a time.

#include "core/types.h"

#include <QString>
#include <QStringList>

namespace pelmora::test {

// Every step returns a changed copy, so a test file can keep one partly filled builder
// and derive each case from it. Fields never given keep Analysis's own defaults:
// detected, everything else zero or empty.
class AnalysisBuilder {
  public:
    explicit AnalysisBuilder(const QString& name = QString());

    AnalysisBuilder named(const QString& name) const;
    AnalysisBuilder format(int rate, int channels = 1) const;
    AnalysisBuilder seconds(double duration) const;
    // The duration of `frames` frames at the rate already given, as the reader works it out.
    AnalysisBuilder frames(qint64 frames) const;
    // IN and OUT: the sentence is frames [start, end).
    AnalysisBuilder sentence(qint64 start, qint64 end) const;
    // The sentence peak, and the file peak alike.
    AnalysisBuilder peak(int peak) const;
    AnalysisBuilder file_peak(int peak) const;
    AnalysisBuilder noise(double rms) const;
    AnalysisBuilder detected(bool detected) const;
    AnalysisBuilder review(const QStringList& reasons) const;
    AnalysisBuilder note(const QString& note) const;

    const Analysis& build() const { return a_; }
    operator Analysis() const { return a_; }

  private:
    // A copy with `set` applied to its record: every step is one of these.
    template <class Set> AnalysisBuilder with(Set set) const {
        AnalysisBuilder copy = *this;
        set(copy.a_);
        return copy;
    }

    Analysis a_;
};

} // namespace pelmora::test
