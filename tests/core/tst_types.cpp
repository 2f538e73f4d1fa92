#include "core/types.h"

#include <QtTest>

#include <stdexcept>

using namespace pelmora;

namespace {

// An exception whose message is not valid as Latin-1 bytes: read as UTF-8 it must come
// back as the same characters.
const QString NON_ASCII = QStringLiteral("Datei „Ä.wav“ fehlt – 5 s");

void throw_kind(int kind) {
    switch (kind) {
    case 0:
        throw Failure(NON_ASCII);
    case 1:
        throw Failure(QString());
    case 2:
        throw Cancelled(QStringLiteral("Stopped."));
    case 3:
        throw std::runtime_error(NON_ASCII.toStdString());
    case 4:
        throw std::runtime_error("");
    default:
        throw std::bad_alloc();
    }
}

} // namespace

class TestTypes : public QObject {
    Q_OBJECT

  private slots:
    void failure_text_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("when_empty");
        QTest::addColumn<QString>("expected");
        QTest::newRow("failure keeps its text") << 0 << "" << NON_ASCII;
        QTest::newRow("failure keeps its text over the stand-in") << 0 << "Unexpected failure." << NON_ASCII;
        QTest::newRow("silent failure, no stand-in") << 1 << ""
                                                     << "";
        QTest::newRow("silent failure, stand-in") << 1 << "Unexpected failure."
                                                  << "Unexpected failure.";
        QTest::newRow("cancelled is a failure") << 2 << "x"
                                                << "Stopped.";
        QTest::newRow("standard exception read as UTF-8") << 3 << "x" << NON_ASCII;
        QTest::newRow("silent standard exception, stand-in") << 4 << "runtime_error"
                                                             << "runtime_error";
        QTest::newRow("silent standard exception, no stand-in") << 4 << ""
                                                                << "";
        QTest::newRow("library exception") << 5 << "x" << QString::fromUtf8(std::bad_alloc().what());
    }
    void failure_text() {
        QFETCH(int, kind);
        QFETCH(QString, when_empty);
        QFETCH(QString, expected);
        try {
            throw_kind(kind);
            QFAIL("nothing thrown");
        } catch (const std::exception& e) {
            QCOMPARE(pelmora::failure_text(e, when_empty), expected);
            if (when_empty.isEmpty()) QCOMPARE(pelmora::failure_text(e), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestTypes)
#include "tst_types.moc"
