/*
 * Fills in Analysis records for tests step by step. Each step hands a small setter to `with`,
 * which applies it to a copy, so the builder it was called on stays unchanged and the result must
 * be used. Later steps overwrite earlier ones, so order matters where steps share a field.
 */
#include "analysis_builder.h"

namespace pelmora::test {

AnalysisBuilder::AnalysisBuilder(const QString& name) {
    a_.name = name;
}

AnalysisBuilder AnalysisBuilder::named(const QString& name) const {
    return with([&](Analysis& a) { a.name = name; });
}

AnalysisBuilder AnalysisBuilder::format(int rate, int channels) const {
    return with([&](Analysis& a) {
        a.rate = rate;
        a.channels = channels;
    });
}

AnalysisBuilder AnalysisBuilder::seconds(double duration) const {
    return with([&](Analysis& a) { a.duration = duration; });
}

AnalysisBuilder AnalysisBuilder::frames(qint64 frames) const {
    // Needs the rate, so format has to come first: 48,000 frames at 16,000 Hz give 3.0 seconds. A
    // later change of format leaves these seconds as they are.
    return with([&](Analysis& a) { a.duration = double(frames) / double(a.rate); });
}

AnalysisBuilder AnalysisBuilder::sentence(qint64 start, qint64 end) const {
    return with([&](Analysis& a) {
        a.start = start;
        a.end = end;
    });
}

AnalysisBuilder AnalysisBuilder::peak(int peak) const {
    return with([&](Analysis& a) {
        a.peak = peak;
        // To give the two peaks different values, call file_peak after this step.
        a.file_peak = peak;
    });
}

AnalysisBuilder AnalysisBuilder::file_peak(int peak) const {
    return with([&](Analysis& a) { a.file_peak = peak; });
}

AnalysisBuilder AnalysisBuilder::noise(double rms) const {
    return with([&](Analysis& a) { a.noise_rms = rms; });
}

AnalysisBuilder AnalysisBuilder::detected(bool detected) const {
    return with([&](Analysis& a) { a.detected = detected; });
}

AnalysisBuilder AnalysisBuilder::review(const QStringList& reasons) const {
    return with([&](Analysis& a) { a.review = reasons; });
}

AnalysisBuilder AnalysisBuilder::note(const QString& note) const {
    return with([&](Analysis& a) { a.note = note; });
}

} // namespace pelmora::test
