#pragma once

// Runs the built pelmora-batch executable, as a user would, and keeps what it printed.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace pelmora::test {

struct Run {
    int code = -1;
    QString out;       // standard output as printed
    QStringList lines; // the same, one entry per non-empty line
    QString err;       // standard error, trimmed
};

// `prepare` runs in the child before the program starts (see
// QProcess::setChildProcessModifier), `output_file` takes standard output when given.
inline Run batch(const QStringList& args, const std::function<void()>& prepare = {},
                 const QString& output_file = {}) {
    QProcess p;
    if (prepare) p.setChildProcessModifier(prepare);
    if (!output_file.isEmpty()) p.setStandardOutputFile(output_file);
    p.start(QStringLiteral(PELMORA_BATCH_PATH), args);
    p.waitForFinished(120000);
    Run r;
    r.code = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.lines = r.out.split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).trimmed();
    return r;
}

} // namespace pelmora::test
