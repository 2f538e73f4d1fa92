#include "batch/png_writer.h"
#include "batch_run.h"
#include "core/spectrum.h"
#include "wav_fixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

#include <unistd.h>

using namespace pelmora;
using namespace pelmora::test;

namespace {

// A device that takes part of a write once it is nearly full and fails the next one, as
// a file does when the disk fills up: the reason comes only with the failing write.
class FillingDevice : public QIODevice {
  public:
    explicit FillingDevice(qint64 room) : room_(room) { open(QIODevice::WriteOnly | QIODevice::Unbuffered); }

  protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 size) override {
        if (room_ == 0) {
            setErrorString("No space left on device");
            return -1;
        }
        const qint64 n = std::min(size, room_);
        room_ -= n;
        return n;
    }

  private:
    qint64 room_;
};

} // namespace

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
        QTest::newRow("16 kHz stereo")
            << 16000 << 2 << qint64(16000 * 3 + 77)
            << QString("{\"width\":376,\"height\":513,\"window\":1024,\"hop\":128}\n");
        QTest::newRow("rows of 378 bytes")
            << 16000 << 1 << qint64(16000)
            << QString("{\"width\":126,\"height\":513,\"window\":1024,\"hop\":128}\n");
        QTest::newRow("48 kHz, 5.8 MB of pixels")
            << 48000 << 1 << qint64(48000 * 10)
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

    // Bands compressed side by side join into one stream that any reader takes: every
    // number of bands, over rows of smooth colour and of noise, which end their deflate
    // data at different bits (with the libdeflate of this system, the three heights
    // between them end a band at each of the eight bits of a byte), and over bytes that
    // do not compress at all, which deflate keeps in stored blocks.
    void bands_join_into_one_stream_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("incompressible");
        for (int height : {901, 904, 909})
            for (int threads : {1, 2, 3, 5})
                QTest::addRow("%d bands, %d rows", threads, height) << threads << height << false;
        for (int threads : {1, 2, 3, 5})
            QTest::addRow("%d bands, random bytes", threads) << threads << 901 << true;
    }
    void bands_join_into_one_stream() {
        QFETCH(int, threads);
        QFETCH(int, height);
        QFETCH(bool, incompressible);
        QImage image(2000, height, QImage::Format_RGB888);
        quint32 state = 12345;
        for (int y = 0; y < image.height(); ++y) {
            uchar* row = image.scanLine(y);
            for (int x = 0; x < 3 * image.width(); ++x) {
                state = state * 1664525u + 1013904223u;
                row[x] = incompressible || y % 3 == 0 ? uchar(state >> 24) : uchar((x / 7 + y) & 0xF0);
            }
        }
        QBuffer buffer;
        QVERIFY(buffer.open(QIODevice::WriteOnly));
        QVERIFY(write_png(image, buffer, threads));
        QImage decoded;
        QVERIFY(decoded.loadFromData(buffer.data(), "PNG"));
        QCOMPARE(decoded.convertToFormat(QImage::Format_RGB888), image);
    }

    // A write cut short by a full disk fails with the system's reason, wherever it falls:
    // in the signature, the header or the image data.
    void full_device_gives_the_reason_data() {
        QTest::addColumn<qint64>("room");
        for (qint64 room : {5, 20, 300})
            QTest::addRow("full after %lld bytes", room) << room;
    }
    void full_device_gives_the_reason() {
        QFETCH(qint64, room);
        QImage image(64, 64, QImage::Format_RGB888);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < 3 * image.width(); ++x)
                image.scanLine(y)[x] = uchar((x * 37 + y * 11) ^ (x * y));
        FillingDevice device(room);
        QVERIFY(!write_png(image, device, 1));
        QCOMPARE(device.errorString(), QString("No space left on device"));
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
        // The system's reason, not a guess at it.
        QTest::newRow("missing output folder")
            << QStringList{"spectrum", wav, dir.filePath("no/such/folder/x.png")}
            << "Cannot write the image \"" + dir.filePath("no/such/folder/x.png") +
                   "\": No such file or directory.";
        QTest::newRow("output is a folder")
            << QStringList{"spectrum", wav, dir.path()}
            << "Cannot write the image \"" + dir.path() + "\": Is a directory.";
    }
    void failures() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        const Run r = batch(args);
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, message);
    }

    // An OUT that is the recording itself, under any name, is refused and the recording
    // keeps its bytes.
    void refuses_to_replace_the_recording_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("the same path") << "same";
        QTest::newRow("the same path, spelled differently") << "dotted";
        QTest::newRow("a symbolic link to it") << "symlink";
        QTest::newRow("a hard link to it") << "hardlink";
    }
    void refuses_to_replace_the_recording() {
        QFETCH(QString, kind);
        QTemporaryDir folder;
        const QString wav = write_wav(folder.filePath("r.wav"), Signal(8000, 1, 8000));
        QFile original(wav);
        QVERIFY(original.open(QIODevice::ReadOnly));
        const QByteArray before = original.readAll();
        original.close();
        QString out = wav;
        if (kind == "dotted") out = folder.filePath("./r.wav");
        if (kind == "symlink") QVERIFY(QFile::link(wav, out = folder.filePath("link.png")));
        if (kind == "hardlink") {
            out = folder.filePath("hard.png");
            QVERIFY(::link(QFile::encodeName(wav).constData(), QFile::encodeName(out).constData()) == 0);
        }
        const Run r = batch({"spectrum", wav, out});
        QCOMPARE(r.code, 2);
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err, QString("The image would replace the recording; choose another output file."));
        QVERIFY(original.open(QIODevice::ReadOnly));
        QVERIFY(original.readAll() == before);
    }

    // The image is written beside OUT and renamed onto it: a link named OUT is replaced,
    // never written through, and no temporary file stays.
    void replaces_out_in_one_step() {
        QTemporaryDir folder;
        const QString wav = write_wav(folder.filePath("r.wav"), Signal(8000, 1, 8000));
        const QString unrelated = write_file(folder.filePath("keep.txt"), "keep me");
        const QString out = folder.filePath("r.png");
        QVERIFY(QFile::link(unrelated, out));
        const Run r = batch({"spectrum", wav, out});
        QCOMPARE(r.code, 0);
        QVERIFY(!QFileInfo(out).isSymLink());
        QVERIFY(!QImage(out).isNull());
        QFile kept(unrelated);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("keep me"));
        QCOMPARE(QDir(folder.path()).entryList({".pelmora-*"}, QDir::Files | QDir::Hidden), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSpectrumCommand)
#include "tst_spectrum_command.moc"
