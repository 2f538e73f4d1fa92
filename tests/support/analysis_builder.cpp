#include "analysis_builder.h"

namespace pelmora::test {

AnalysisBuilder::AnalysisBuilder(const QString& name) {
    a_.name = name;
}

AnalysisBuilder AnalysisBuilder::named(const QString& name) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.name = name;
    return copy;
}

AnalysisBuilder AnalysisBuilder::format(int rate, int channels) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.rate = rate;
    a.channels = channels;
    return copy;
}

AnalysisBuilder AnalysisBuilder::seconds(double duration) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.duration = duration;
    return copy;
}

AnalysisBuilder AnalysisBuilder::frames(qint64 frames) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.duration = double(frames) / double(a.rate);
    return copy;
}

AnalysisBuilder AnalysisBuilder::sentence(qint64 start, qint64 end) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.start = start;
    a.end = end;
    return copy;
}

AnalysisBuilder AnalysisBuilder::peak(int peak) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.peak = peak;
    a.file_peak = peak;
    return copy;
}

AnalysisBuilder AnalysisBuilder::file_peak(int peak) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.file_peak = peak;
    return copy;
}

AnalysisBuilder AnalysisBuilder::noise(double rms) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.noise_rms = rms;
    return copy;
}

AnalysisBuilder AnalysisBuilder::detected(bool detected) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.detected = detected;
    return copy;
}

AnalysisBuilder AnalysisBuilder::review(const QStringList& reasons) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.review = reasons;
    return copy;
}

AnalysisBuilder AnalysisBuilder::note(const QString& note) const {
    AnalysisBuilder copy = *this;
    Analysis& a = copy.a_;
    a.note = note;
    return copy;
}

} // namespace pelmora::test
