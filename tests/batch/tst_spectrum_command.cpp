#include "spectrum.h"
#include "batch_run.h"
#include "wav_fixture.h"

#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

using namespace pelmora;
using namespace pelmora::test;

class TestSpectrumCommand : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

  private slots:
    // The PNG holds exactly the pixels of the core's spectrogram, in 8-bit RGB.
    void writes_the_spectrogram() {
        Signal s(16000, 2, 16000 * 3 + 77);
        s.noise(40, 4).speech(8000, 40000, 9000, 2).tone(0, 20000, 3000, 4000, 1);
        const QString wav = write_wav(dir.filePath("a.wav"), s);
        const QString png = dir.filePath("a.png");
        const Run r = batch({"spectrum", wav, png});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, QStringLiteral("{\"width\":376,\"height\":513,\"window\":1024,\"hop\":128}\n"));

        QFile file(png);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray head = file.read(26);
        QVERIFY(head.startsWith("\x89PNG\r\n\x1a\n"));
        QCOMPARE(int(quint8(head[24])), 8); // bit depth
        QCOMPARE(int(quint8(head[25])), 2); // colour type: RGB, no alpha

        const SampleBuffer b = test::buffer_of(s);
        const SpectrumPixels expected = spectrum_pixels(b, b.rate);
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGB888);
        QCOMPARE(image.size(), QSize(expected.width, expected.height));
        for (int y = 0; y < image.height(); ++y)
            QVERIFY2(std::memcmp(image.constScanLine(y), expected.pixel(0, y),
                                 std::size_t(3 * image.width())) == 0,
                     qPrintable(QStringLiteral("row %1").arg(y)));
    }

    void failures_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        const QString wav = dir.filePath("ok.wav");
        write_wav(wav, Signal(8000, 1, 800));
        QTest::newRow("no arguments")
            << QStringList{"spectrum"} << "usage: pelmora-batch spectrum FILE OUT.png";
        QTest::newRow("one argument")
            << QStringList{"spectrum", wav} << "usage: pelmora-batch spectrum FILE OUT.png";
        QTest::newRow("missing recording")
            << QStringList{"spectrum", dir.filePath("none.wav"), dir.filePath("none.png")}
            << "Cannot open the recording; check that it exists and is readable.";
        QTest::newRow("missing output folder")
            << QStringList{"spectrum", wav, dir.filePath("no/such/folder/x.png")}
            << "Cannot write the image; check that the folder exists and is writable.";
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = batch(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, message);
    }
};

QTEST_GUILESS_MAIN(TestSpectrumCommand)
#include "tst_spectrum_command.moc"
