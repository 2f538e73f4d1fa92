#include "core/types.h"

#include <QtTest>

#include <stdexcept>

using namespace pelmora;

namespace {

// An exception whose message is not valid as Latin-1 bytes: read as UTF-8 it must come
// back as the same characters.
const QString NON_ASCII = QStringLiteral("Datei „Ä.wav“ fehlt – 5 s");

struct Outer {
    struct Silent : std::exception {
        const char* what() const noexcept override { return ""; }
    };
};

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
    case 6:
        throw Outer::Silent();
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
        QTest::addColumn<QString>("expected");
        QTest::newRow("failure keeps its text") << 0 << NON_ASCII;
        // Without a message the kind stands in, demangled and without namespaces: the
        // same text wherever the exception is caught, never an empty one.
        QTest::newRow("silent failure") << 1 << "Failure";
        QTest::newRow("cancelled is a failure") << 2 << "Stopped.";
        QTest::newRow("standard exception read as UTF-8") << 3 << NON_ASCII;
        QTest::newRow("silent standard exception") << 4 << "runtime_error";
        QTest::newRow("library exception") << 5 << QString::fromUtf8(std::bad_alloc().what());
        QTest::newRow("silent exception of a nested kind") << 6 << "Silent";
    }
    void failure_text() {
        QFETCH(int, kind);
        QFETCH(QString, expected);
        try {
            throw_kind(kind);
            QFAIL("nothing thrown");
        } catch (const std::exception& e) {
            QCOMPARE(pelmora::failure_text(e), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestTypes)
#include "tst_types.moc"
