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
    // The PNG holds exactly the pixels of the core's spectrogram, in 8-bit RGB: rows
    // whose bytes fill whole words and rows that do not, and an image large enough to
    // take several data chunks.
    void writes_the_spectrogram_data() {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<QString>("json");
        QTest::newRow("16 kHz stereo") << 16000 << 2 << qint64(16000 * 3 + 77)
                                       << QString("{\"width\":376,\"height\":513,\"window\":1024,\"hop\":128}\n");
        QTest::newRow("rows of 378 bytes") << 16000 << 1 << qint64(16000)
                                           << QString("{\"width\":126,\"height\":513,\"window\":1024,\"hop\":128}\n");
        QTest::newRow("48 kHz, 5.8 MB of pixels") << 48000 << 1 << qint64(48000 * 10)
                                                  << QString("{\"width\":938,\"height\":2049,\"window\":4096,\"hop\":512}\n");
    }
    void writes_the_spectrogram() {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(qint64, frames);
        QFETCH(QString, json);
        Signal s(rate, channels, frames);
        s.noise(40, 4).speech(frames / 6, frames * 5 / 6, 9000, 2).tone(0, frames / 2, 3000, 4000, 0);
        const QString wav = write_wav(dir.filePath("a.wav"), s);
        const QString png = dir.filePath("a.png");
        const Run r = batch({"spectrum", wav, png});
        QCOMPARE(r.code, 0);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.out, json);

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
