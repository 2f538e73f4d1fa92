#include "core/types.h"
#include "release_server.h"
#include "updates/json_text.h"
#include "updates/updates.h"
#include "updates/version.h"

#include <QCborArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace pelmora;
using namespace pelmora::testing;

Q_DECLARE_METATYPE(pelmora::VersionTuple)

namespace {

const QString FEED = QStringLiteral("https://updates.pelmora.app/updates/windows/latest.json");
const QString HEX_A = QString(64, QLatin1Char('a'));
const QString HEX_B = QString(64, QLatin1Char('b'));

const QByteArray FEED_PATH = "/updates/windows/latest.json";

// A finished job as the tests compare it: `result`, or "FAILED: " and the job's sentence.
QString outcome(const UpdateJob& job, const QString& result) {
    if (!job.done()) return QStringLiteral("(still running)");
    return job.failed() ? QStringLiteral("FAILED: ") + job.failure() : result;
}

QString fetched(const ManifestFetch& fetch) {
    return outcome(fetch, fetch.manifest() ? fetch.manifest()->version : QString());
}

QString installed(const ReleaseDownload& download) {
    return outcome(download, download.path());
}

QString failure_of(const std::function<void()>& work) {
    try {
        work();
    } catch (const Failure& f) {
        return f.text();
    }
    return {};
}

// A manifest document for the validation table. Each patch "key=json" replaces (or, with
// the text "<absent>", removes) one member; "part0.key=json" does the same inside the
// first part; "document=json" replaces the whole text.
QByteArray patched_manifest(const QStringList& patches) {
    QMap<QString, QString> top{{"version", "\"2.0.0\""},
                               {"filename", "\"Pelmora-2.0.0-setup.exe\""},
                               {"bytes", "300"},
                               {"sha256", '"' + HEX_A + '"'},
                               {"notes", "\"Faster export.\""}};
    QMap<QString, QString> part0{{"bytes", "100"}, {"sha256", '"' + HEX_B + '"'}, {"path", "\"part1.bin\""}};
    const QString part1 =
        QStringLiteral(R"({"bytes": 200, "sha256": "%1", "path": "/updates/windows/part2.bin"})").arg(HEX_B);
    QString document;
    for (const QString& patch : patches) {
        const qsizetype eq = patch.indexOf(QLatin1Char('='));
        const QString key = patch.left(eq);
        const QString value = patch.mid(eq + 1);
        if (key == QLatin1String("document")) document = value;
        QMap<QString, QString>& target = key.startsWith(QLatin1String("part0.")) ? part0 : top;
        const QString name = key.startsWith(QLatin1String("part0.")) ? key.mid(6) : key;
        if (value == QLatin1String("<absent>"))
            target.remove(name);
        else
            target[name] = value;
    }
    if (!document.isEmpty()) return document.toUtf8();

    auto members = [](const QMap<QString, QString>& map) {
        QStringList out;
        for (auto it = map.begin(); it != map.end(); ++it)
            out << QStringLiteral("\"%1\": %2").arg(it.key(), it.value());
        return out.join(QStringLiteral(", "));
    };
    if (!top.contains(QStringLiteral("chunks")) && !patches.contains(QStringLiteral("chunks=<absent>")))
        top[QStringLiteral("chunks")] = QStringLiteral("[{%1}, %2]").arg(members(part0), part1);
    return ('{' + members(top) + '}').toUtf8();
}

// A "chunks" array of parts of the given sizes, all on the release host.
QString parts_of(const QList<qint64>& sizes) {
    QStringList parts;
    for (qint64 size : sizes)
        parts << QStringLiteral(R"({"bytes": %1, "sha256": "%2", "path": "p.bin"})").arg(size).arg(HEX_B);
    return '[' + parts.join(QStringLiteral(", ")) + ']';
}

QList<qint64> repeated(qint64 size, int count, qint64 last = 0) {
    QList<qint64> sizes(count, size);
    if (last > 0) sizes.append(last);
    return sizes;
}

QByteArray utf16(const QString& text, QStringConverter::Encoding encoding, bool bom) {
    QStringEncoder encoder(encoding,
                           bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return encoder.encode(text);
}

// One installer split into parts, served by a ReleaseServer under /updates/windows/.
struct Release {
    QByteArray installer;
    QList<QByteArray> parts;
    QString filename = QStringLiteral("Pelmora-2.0.0-setup.exe");

    explicit Release(const QList<qint64>& sizes) {
        int seed = 1;
        for (qint64 size : sizes) {
            parts.append(pattern(size, seed++));
            installer += parts.last();
        }
    }

    QByteArray part_target(int i) const {
        return "/updates/windows/part" + QByteArray::number(i + 1) + ".bin";
    }

    // The manifest, with each part's path given relative to the feed unless `paths` says otherwise.
    QJsonObject manifest(const QStringList& paths = {}) const {
        QJsonArray chunks;
        for (int i = 0; i < parts.size(); ++i) {
            chunks.append(
                QJsonObject{{"bytes", qint64(parts[i].size())},
                            {"sha256", sha256_hex(parts[i])},
                            {"path", i < paths.size() ? paths[i] : QStringLiteral("part%1.bin").arg(i + 1)}});
        }
        return QJsonObject{{"version", "2.0.0"},
                           {"filename", filename},
                           {"bytes", qint64(installer.size())},
                           {"sha256", sha256_hex(installer)},
                           {"chunks", chunks},
                           {"notes", "Better room tone."}};
    }

    void serve(ReleaseServer& server, const QJsonObject& document) const {
        Route feed;
        feed.body = QJsonDocument(document).toJson();
        server.route(FEED_PATH, feed);
        for (int i = 0; i < parts.size(); ++i) {
            Route part;
            part.body = parts[i];
            server.route(part_target(i), part);
        }
    }
};

} // namespace

class TestUpdates : public QObject {
    Q_OBJECT

  private:
    TestPki pki;
    QNetworkAccessManager* network = nullptr; // as the update controller makes it
    QList<QSslCertificate> trusted() const { return {pki.ca}; }

  private slots:
    void initTestCase();

    // Pure rules.
    void version_tuple_data();
    void version_tuple();
    void version_order();
    void https_url_data();
    void https_url();
    void resolve_reference_data();
    void resolve_reference();
    void platform_and_feed();
    void parse_json_data();
    void parse_json();
    void parse_json_keeps_integer_literals_apart();
    void validate_manifest_data();
    void validate_manifest();
    void file_matches_checks_size_and_digest();

    // Against the loopback release server.
    void fetch_manifest_sends_only_the_specified_headers();
    void fetch_manifest_accepts_the_size_limit_exactly();
    void fetch_manifest_failures_data();
    void fetch_manifest_failures();
    void shipped_roots_do_not_trust_the_test_authority();
    void download_verifies_every_part();
    void download_failures_data();
    void download_failures();
    void download_cancelled_during_second_part();
    void download_returns_a_verified_installer_without_network();
    void download_replaces_what_an_interrupted_one_left();
    void system_proxy_carries_every_request();
};

void TestUpdates::initTestCase() {
    QString error;
    QVERIFY2(pki.generate(error), qPrintable(error));
    network = make_update_network(this);
}

// ---------------------------------------------------------------------------------------

void TestUpdates::version_tuple_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<VersionTuple>("numbers");
    QTest::newRow("installed") << "1.4.1" << true << VersionTuple{1, 4, 1};
    QTest::newRow("zeros") << "0.0.0" << true << VersionTuple{0, 0, 0};
    QTest::newRow("four digits") << "9999.0.0010" << true << VersionTuple{9999, 0, 10};
    QTest::newRow("two groups") << "1.4" << false << VersionTuple{};
    QTest::newRow("four groups") << "1.4.1.0" << false << VersionTuple{};
    QTest::newRow("five digits") << "12345.0.0" << false << VersionTuple{};
    QTest::newRow("empty group") << "1..1" << false << VersionTuple{};
    QTest::newRow("empty") << "" << false << VersionTuple{};
    QTest::newRow("letters") << "1.4.b" << false << VersionTuple{};
    QTest::newRow("sign") << "+1.4.1" << false << VersionTuple{};
    QTest::newRow("space") << " 1.4.1" << false << VersionTuple{};
    QTest::newRow("line end") << "1.4.1\n" << false << VersionTuple{};
    QTest::newRow("arabic-indic digits")
        << QString::fromUtf8("\u0661.\u0664.\u0661") << false << VersionTuple{};
}

void TestUpdates::version_tuple() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(VersionTuple, numbers);
    if (valid) {
        QCOMPARE(pelmora::version_tuple(text), numbers);
    } else {
        QCOMPARE(failure_of([&] { pelmora::version_tuple(text); }),
                 QStringLiteral("Invalid release version."));
    }
}

void TestUpdates::version_order() {
    QVERIFY(pelmora::version_tuple("1.4.10") > pelmora::version_tuple("1.4.9"));
    QVERIFY(pelmora::version_tuple("1.10.0") > pelmora::version_tuple("1.9.9"));
    QVERIFY(pelmora::version_tuple("2.0.0") > pelmora::version_tuple(VERSION));
    QVERIFY(!(pelmora::version_tuple("1.4.1") > pelmora::version_tuple(VERSION)));
    QCOMPARE(QString::fromLatin1(VERSION), QStringLiteral("1.4.1"));
}

void TestUpdates::https_url_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("valid");
    QTest::newRow("feed") << FEED << true;
    QTest::newRow("scheme in capitals") << "HTTPS://updates.pelmora.app/x" << true;
    QTest::newRow("explicit port") << "https://updates.pelmora.app:8443/x" << true;
    QTest::newRow("IPv6 literal") << "https://[::1]/x" << true;
    QTest::newRow("plain http") << "http://updates.pelmora.app/x" << false;
    QTest::newRow("other scheme") << "ftp://updates.pelmora.app/x" << false;
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("port only") << "https://:443/x" << false;
    QTest::newRow("no authority") << "https:updates.pelmora.app/x" << false;
    QTest::newRow("user name") << "https://me@updates.pelmora.app/x" << false;
    QTest::newRow("user and password") << "https://me:secret@updates.pelmora.app/x" << false;
    QTest::newRow("password only") << "https://:secret@updates.pelmora.app/x" << false;
    QTest::newRow("relative") << "//updates.pelmora.app/x" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("bad port") << "https://updates.pelmora.app:99999/x" << false;
}

void TestUpdates::https_url() {
    QFETCH(QString, address);
    QFETCH(bool, valid);
    if (valid)
        QCOMPARE(pelmora::https_url(address), address);
    else
        QCOMPARE(failure_of([&] { pelmora::https_url(address); }),
                 QStringLiteral("Update downloads require a valid HTTPS address."));
}

void TestUpdates::resolve_reference_data() {
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<QString>("resolved");
    // RFC 3986, section 5.4.
    const QString rfc = QStringLiteral("http://a/b/c/d;p?q");
    QTest::newRow("rfc g") << rfc << "g"
                           << "http://a/b/c/g";
    QTest::newRow("rfc ./g") << rfc << "./g"
                             << "http://a/b/c/g";
    QTest::newRow("rfc g/") << rfc << "g/"
                            << "http://a/b/c/g/";
    QTest::newRow("rfc /g") << rfc << "/g"
                            << "http://a/g";
    QTest::newRow("rfc //g") << rfc << "//g"
                             << "http://g";
    QTest::newRow("rfc ?y") << rfc << "?y"
                            << "http://a/b/c/d;p?y";
    QTest::newRow("rfc #s") << rfc << "#s"
                            << "http://a/b/c/d;p?q#s";
    QTest::newRow("rfc empty") << rfc << ""
                               << "http://a/b/c/d;p?q";
    QTest::newRow("rfc .") << rfc << "."
                           << "http://a/b/c/";
    QTest::newRow("rfc ..") << rfc << ".."
                            << "http://a/b/";
    QTest::newRow("rfc ../..") << rfc << "../.."
                               << "http://a/";
    QTest::newRow("rfc ../../../g") << rfc << "../../../g"
                                    << "http://a/g";
    QTest::newRow("rfc /./g") << rfc << "/./g"
                              << "http://a/g";
    QTest::newRow("rfc g;x=1/../y") << rfc << "g;x=1/../y"
                                    << "http://a/b/c/y";
    QTest::newRow("rfc full") << rfc << "g:h"
                              << "g:h";
    // The release feed.
    QTest::newRow("beside latest.json") << FEED << "part1.bin"
                                        << "https://updates.pelmora.app/updates/windows/part1.bin";
    QTest::newRow("absolute path") << FEED << "/files/p.bin"
                                   << "https://updates.pelmora.app/files/p.bin";
    QTest::newRow("absent path") << FEED << "" << FEED;
    QTest::newRow("full address kept as written") << FEED << "https://UPDATES.pelmora.app:443/p"
                                                  << "https://UPDATES.pelmora.app:443/p";
}

void TestUpdates::resolve_reference() {
    QFETCH(QString, base);
    QFETCH(QString, reference);
    QFETCH(QString, resolved);
    QCOMPARE(pelmora::resolve_reference(base, reference), resolved);
}

void TestUpdates::platform_and_feed() {
#ifdef Q_OS_MACOS
    QVERIFY(release_platform().startsWith(QLatin1String("macos-")));
#else
    QCOMPARE(release_platform(), QStringLiteral("windows"));
#endif
    QCOMPARE(installer_suffix("windows"), QStringLiteral(".exe"));
    QCOMPARE(installer_suffix("macos-arm64"), QStringLiteral(".dmg"));
    QCOMPARE(installer_suffix("macos-x64"), QStringLiteral(".dmg"));
    QCOMPARE(feed_address("windows"), FEED);
    QCOMPARE(update_host(), QStringLiteral("updates.pelmora.app"));
    QCOMPARE(network_location("https://me@h.example:8443/x?q"), QStringLiteral("h.example:8443"));
}

void TestUpdates::parse_json_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    const QString text = QStringLiteral(R"({"notes": "Grüße 🎙", "bytes": 12})");
    QTest::newRow("utf-8") << text.toUtf8() << true;
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << true;
    QTest::newRow("utf-16le with mark") << utf16(text, QStringConverter::Utf16LE, true) << true;
    QTest::newRow("utf-16be with mark") << utf16(text, QStringConverter::Utf16BE, true) << true;
    QTest::newRow("utf-16le") << utf16(text, QStringConverter::Utf16LE, false) << true;
    QTest::newRow("utf-16be") << utf16(text, QStringConverter::Utf16BE, false) << true;
    QTest::newRow("utf-32le with mark") << utf16(text, QStringConverter::Utf32LE, true) << true;
    QTest::newRow("utf-32be") << utf16(text, QStringConverter::Utf32BE, false) << true;
    QTest::newRow("escapes") << QByteArray(R"({"notes": "Gr\u00fc\u00dfe \ud83c\udf99", "bytes": 12})")
                             << true;
    QTest::newRow("broken utf-8") << QByteArray("{\"notes\": \"\xC3\x28\", \"bytes\": 12}") << false;
    QTest::newRow("unterminated") << QByteArray(R"({"bytes": 12)") << false;
    QTest::newRow("trailing comma") << QByteArray(R"({"bytes": 12,})") << false;
    QTest::newRow("leading zero") << QByteArray(R"({"bytes": 012})") << false;
    QTest::newRow("text after the value") << QByteArray(R"({"bytes": 12} x)") << false;
    QTest::newRow("control character") << QByteArray("{\"notes\": \"a\tb\", \"bytes\": 12}") << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("nested too deep") << QByteArray(300, '[') + QByteArray(300, ']') << false;
}

void TestUpdates::parse_json() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCborValue value;
    const QString failure = failure_of([&] { value = pelmora::parse_json(bytes); });
    if (!valid) {
        QVERIFY2(failure.startsWith(QLatin1String("Update feed is not valid JSON")), qPrintable(failure));
        return;
    }
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    QCOMPARE(value.toMap().value(QStringLiteral("notes")).toString(), QStringLiteral("Grüße 🎙"));
    QCOMPARE(value.toMap().value(QStringLiteral("bytes")).toInteger(), 12);
}

void TestUpdates::parse_json_keeps_integer_literals_apart() {
    const QCborArray values =
        pelmora::parse_json("[1000, 1000.0, 1e3, -0, 99999999999999999999, true, null]").toArray();
    QVERIFY(values[0].isInteger());
    QVERIFY(values[1].isDouble());
    QVERIFY(values[2].isDouble());
    QVERIFY(values[3].isInteger());
    QVERIFY(values[4].isDouble()); // beyond 64 bits
    QVERIFY(values[5].isTrue());
    QVERIFY(values[6].isNull());
    QVERIFY(pelmora::parse_json("\"top-level text\"").isString());
    QVERIFY(pelmora::parse_json(QByteArray(256, '[') + QByteArray(256, ']')).isArray());
}

void TestUpdates::validate_manifest_data() {
    QTest::addColumn<QStringList>("patches");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("message"); // empty: valid

    const QString version = QStringLiteral("Invalid release version.");
    const QString filename = QStringLiteral("Invalid update filename.");
    const QString platform = QStringLiteral("This installer is for a different platform.");
    const QString size = QStringLiteral("Invalid update size.");
    const QString checksum = QStringLiteral("Missing valid SHA-256 checksum.");
    const QString parts = QStringLiteral("Invalid download parts.");
    const QString part_size = QStringLiteral("Invalid part size.");
    const QString part_checksum = QStringLiteral("Invalid part checksum.");
    const QString https = QStringLiteral("Update downloads require a valid HTTPS address.");
    const QString host = QStringLiteral("Download parts must use the release host.");
    const QString sum = QStringLiteral("Download size does not match its parts.");
    const QString win = QStringLiteral("windows");
    const QString mac = QStringLiteral("macos-arm64");
    using L = QStringList;

    QTest::newRow("valid") << L{} << win << "";
    QTest::newRow("unknown members ignored") << L{"extra={\"x\": [1]}"} << win << "";
    QTest::newRow("notes absent") << L{"notes=<absent>"} << win << "";
    QTest::newRow("notes not text") << L{"notes=42"} << win << "";

    QTest::newRow("top level array") << L{"document=[1, 2]"} << win << version;
    QTest::newRow("top level text") << L{"document=\"2.0.0\""} << win << version;
    QTest::newRow("version 1.4.10") << L{"version=\"1.4.10\""} << win << "";
    QTest::newRow("version 1.4") << L{"version=\"1.4\""} << win << version;
    QTest::newRow("version 1.4.1.0") << L{"version=\"1.4.1.0\""} << win << version;
    QTest::newRow("version 12345.0.0") << L{"version=\"12345.0.0\""} << win << version;
    QTest::newRow("version number") << L{"version=2"} << win << version;
    QTest::newRow("version absent") << L{"version=<absent>"} << win << version;

    QTest::newRow("filename empty") << L{"filename=\"\""} << win << filename;
    QTest::newRow("filename sub-folder") << L{"filename=\"sub/setup.exe\""} << win << filename;
    QTest::newRow("filename backslash") << L{"filename=\"sub\\\\setup.exe\""} << win << filename;
    QTest::newRow("filename dot") << L{"filename=\".\""} << win << filename;
    QTest::newRow("filename NUL") << L{"filename=\"setup\\u0000.exe\""} << win << filename;
    QTest::newRow("filename number") << L{"filename=7"} << win << filename;
    QTest::newRow("filename absent") << L{"filename=<absent>"} << win << filename;
    QTest::newRow("filename dot dot") << L{"filename=\"..\""} << win << platform;
    QTest::newRow("EXE on windows") << L{"filename=\"SETUP.EXE\""} << win << "";
    QTest::newRow("EXE on macos") << L{"filename=\"SETUP.EXE\""} << mac << platform;
    QTest::newRow("dmg on macos") << L{"filename=\"Pelmora.Dmg\""} << mac << "";
    QTest::newRow("dmg on windows") << L{"filename=\"Pelmora.dmg\""} << win << platform;
    QTest::newRow("suffix not last") << L{"filename=\"setup.exe.txt\""} << win << platform;

    QTest::newRow("bytes 512 MiB") << L{"bytes=536870912",
                                        "chunks=" + parts_of(repeated(26214400, 20, 12582912))}
                                   << win << "";
    QTest::newRow("bytes 512 MiB + 1")
        << L{"bytes=536870913", "chunks=" + parts_of(repeated(26214400, 20, 12582913))} << win << size;
    QTest::newRow("bytes 0") << L{"bytes=0"} << win << size;
    QTest::newRow("bytes negative") << L{"bytes=-300"} << win << size;
    QTest::newRow("bytes 1000.5") << L{"bytes=1000.5"} << win << size;
    QTest::newRow("bytes 300.0") << L{"bytes=300.0"} << win << size;
    QTest::newRow("bytes 3e2") << L{"bytes=3e2"} << win << size;
    QTest::newRow("bytes true") << L{"bytes=true"} << win << size;
    QTest::newRow("bytes text") << L{"bytes=\"300\""} << win << size;
    QTest::newRow("bytes absent") << L{"bytes=<absent>"} << win << size;

    QTest::newRow("sha256 upper case") << L{"sha256=\"" + HEX_A.toUpper() + '"'} << win << checksum;
    QTest::newRow("sha256 63 digits") << L{"sha256=\"" + HEX_A.left(63) + '"'} << win << checksum;
    QTest::newRow("sha256 65 digits") << L{"sha256=\"" + HEX_A + "a\""} << win << checksum;
    QTest::newRow("sha256 not hex") << L{"sha256=\"" + HEX_A.left(63) + "g\""} << win << checksum;
    QTest::newRow("sha256 absent") << L{"sha256=<absent>"} << win << checksum;

    QTest::newRow("no parts") << L{"chunks=[]"} << win << parts;
    QTest::newRow("64 parts") << L{"bytes=64", "chunks=" + parts_of(repeated(1, 64))} << win << "";
    QTest::newRow("65 parts") << L{"bytes=65", "chunks=" + parts_of(repeated(1, 65))} << win << parts;
    QTest::newRow("chunks object") << L{"chunks={}"} << win << parts;
    QTest::newRow("chunks absent") << L{"chunks=<absent>"} << win << parts;
    QTest::newRow("part not an object") << L{"chunks=[3]"} << win << parts;

    QTest::newRow("part 25 MiB") << L{"bytes=26214400", "chunks=" + parts_of({26214400})} << win << "";
    QTest::newRow("part 25 MiB + 1") << L{"bytes=26214401", "chunks=" + parts_of({26214401})} << win
                                     << part_size;
    QTest::newRow("part bytes 0") << L{"part0.bytes=0"} << win << part_size;
    QTest::newRow("part bytes 1.5") << L{"part0.bytes=1.5"} << win << part_size;
    QTest::newRow("part bytes true") << L{"part0.bytes=true"} << win << part_size;
    QTest::newRow("part sha256 upper case")
        << L{"part0.sha256=\"" + HEX_B.toUpper() + '"'} << win << part_checksum;
    QTest::newRow("part sha256 absent") << L{"part0.sha256=<absent>"} << win << part_checksum;

    QTest::newRow("path absent") << L{"part0.path=<absent>"} << win << "";
    QTest::newRow("path absolute") << L{"part0.path=\"/elsewhere/p.bin\""} << win << "";
    QTest::newRow("path up and out") << L{"part0.path=\"../../../p.bin\""} << win << "";
    QTest::newRow("path same host") << L{"part0.path=\"HTTPS://updates.pelmora.app/p\""} << win << "";
    QTest::newRow("path network reference") << L{"part0.path=\"//updates.pelmora.app/p\""} << win << "";
    QTest::newRow("path plain http") << L{"part0.path=\"http://updates.pelmora.app/p\""} << win << https;
    QTest::newRow("path with user") << L{"part0.path=\"https://me@updates.pelmora.app/p\""} << win << https;
    QTest::newRow("path number") << L{"part0.path=5"} << win << https;
    QTest::newRow("path other host") << L{"part0.path=\"https://mirror.example/p\""} << win << host;
    QTest::newRow("path explicit port")
        << L{"part0.path=\"https://updates.pelmora.app:443/p\""} << win << host;
    QTest::newRow("path host in capitals")
        << L{"part0.path=\"https://UPDATES.pelmora.app/p\""} << win << host;

    QTest::newRow("sum too small") << L{"bytes=299"} << win << sum;
    QTest::newRow("sum too large") << L{"bytes=301"} << win << sum;

    // The first broken rule in the stated order wins.
    QTest::newRow("order: version before filename") << L{"version=\"x\"", "filename=\"\""} << win << version;
    QTest::newRow("order: filename before bytes") << L{"filename=\"a/b.exe\"", "bytes=0"} << win << filename;
    QTest::newRow("order: suffix before bytes") << L{"filename=\"a.msi\"", "bytes=0"} << win << platform;
    QTest::newRow("order: bytes before sha256") << L{"bytes=0", "sha256=\"x\""} << win << size;
    QTest::newRow("order: sha256 before parts") << L{"sha256=\"x\"", "chunks=[]"} << win << checksum;
    QTest::newRow("order: part size before checksum")
        << L{"part0.bytes=0", "part0.sha256=\"x\""} << win << part_size;
    QTest::newRow("order: first part before second")
        << L{"chunks=[{\"bytes\": 100, \"sha256\": \"X\"}, {\"bytes\": 0}]"} << win << part_checksum;
    QTest::newRow("order: part address before sum")
        << L{"bytes=1", "part0.path=\"https://mirror.example/p\""} << win << host;
}

void TestUpdates::validate_manifest() {
    QFETCH(QStringList, patches);
    QFETCH(QString, platform);
    QFETCH(QString, message);
    const QCborValue document = pelmora::parse_json(patched_manifest(patches));
    Manifest manifest;
    const QString failure =
        failure_of([&] { manifest = pelmora::validate_manifest(document, FEED, platform); });
    QCOMPARE(failure, message);
    if (message.isEmpty()) {
        QCOMPARE(QCborValue(manifest.data), document); // the same manifest comes back
        QCOMPARE(manifest.bytes, document.toMap().value(QStringLiteral("bytes")).toInteger());
        qint64 sum = 0;
        for (const ReleasePart& part : manifest.chunks)
            sum += part.bytes;
        QCOMPARE(sum, manifest.bytes);
    }
}

void TestUpdates::file_matches_checks_size_and_digest() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("setup.exe"));
    const QByteArray data = pattern(700'000, 9);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
    file.close();
    QVERIFY(file_matches(path, data.size(), sha256_hex(data)));
    QVERIFY(!file_matches(path, data.size() - 1, sha256_hex(data)));
    QVERIFY(!file_matches(path, data.size(), sha256_hex(data.left(10))));
    QVERIFY(!file_matches(dir.path(), 0, sha256_hex({}))); // a folder is not a file
    QVERIFY(!file_matches(dir.filePath(QStringLiteral("missing")), 0, sha256_hex({})));
}

// ---------------------------------------------------------------------------------------

void TestUpdates::fetch_manifest_sends_only_the_specified_headers() {
    ReleaseServer server(pki.server);
    const Release release({100, 200});
    // The feed answers through a redirect; parts still resolve against the address asked for.
    Route redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/mirror/latest.json"}};
    server.route(FEED_PATH, redirect);
    Route mirrored;
    mirrored.body = QJsonDocument(release.manifest()).toJson();
    mirrored.framing = Route::Framing::Chunked;
    server.route("/mirror/latest.json", mirrored);

    const QString feed = server.url(FEED_PATH);
    RecordingOpener recording(network, trusted(), 8000);
    ManifestFetch fetch(feed, recording.opener());
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    const std::optional<Manifest>& m = fetch.manifest();
    QCOMPARE(outcome(fetch, m ? m->version + ' ' + QString::number(m->bytes) + ' ' + m->notes() : QString()),
             QStringLiteral("2.0.0 300 Better room tone."));

    QCOMPARE(server.requests().size(), 2);
    for (const ServedRequest& request : server.requests()) {
        // Qt's client always sends a language; it is set to one that says nothing.
        QCOMPARE(request.header_names(),
                 (QList<QByteArray>{"host", "user-agent", "cache-control", "accept-encoding", "connection",
                                    "accept-language"}));
        QCOMPARE(request.header("Accept-Language"), QByteArray("*"));
        QCOMPARE(request.header("User-Agent"), QByteArray("Pelmora/1.4.1"));
        QCOMPARE(request.header("Cache-Control"), QByteArray("no-cache"));
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(request.header("Host"), QByteArray("127.0.0.1:") + QByteArray::number(server.port()));
    }
    QCOMPARE(server.requests()[1].target, QByteArray("/mirror/latest.json"));
    // The redirect is followed through the opener too, with the manifest's time-out.
    QCOMPARE(recording.calls().size(), std::size_t(2));
    QCOMPARE(recording.calls()[1].url, QUrl(server.url("/mirror/latest.json")));
    for (const RecordingOpener::Call& call : recording.calls())
        QCOMPARE(call.timeout_ms, MANIFEST_TIMEOUT_MS);
}

void TestUpdates::fetch_manifest_accepts_the_size_limit_exactly() {
    ReleaseServer server(pki.server);
    QByteArray body = QJsonDocument(Release({5}).manifest()).toJson(QJsonDocument::Compact);
    body += QByteArray(MAX_MANIFEST - body.size(), ' ');
    QCOMPARE(body.size(), MAX_MANIFEST);
    Route feed;
    feed.body = body;
    feed.framing = Route::Framing::Close;
    server.route(FEED_PATH, feed);

    ManifestFetch fetch(server.url(FEED_PATH), RecordingOpener(network, trusted(), 8000).opener());
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    QCOMPARE(fetched(fetch), QStringLiteral("2.0.0"));
}

enum class Identity_ { Server, WrongHost, Foreign };
Q_DECLARE_METATYPE(Identity_)

void TestUpdates::fetch_manifest_failures_data() {
    QTest::addColumn<Identity_>("identity");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message"); // compared in full, or as a prefix when it ends with "…"
    QTest::newRow("manifest over 256 KiB") << Identity_::Server << "oversized"
                                           << "Update feed is too large.";
    QTest::newRow("redirect to plain http") << Identity_::Server << "http redirect"
                                            << "Update downloads require a valid HTTPS address.";
    QTest::newRow("certificate for another host")
        << Identity_::WrongHost << ""
        << "Could not establish a secure connection to the update server: The host name did not match…";
    QTest::newRow("certificate from an unknown authority")
        << Identity_::Foreign << ""
        << "Could not establish a secure connection to the update server: …";
    QTest::newRow("redirect loop") << Identity_::Server << "loop"
                                   << "The update server redirected too many times.";
    QTest::newRow("server stalls") << Identity_::Server << "stall"
                                   << "The update server did not answer in time.";
    // Fail at the bound of the head or of the chunk-size line, long before the time-out,
    // which the filler (always arriving) would not even set off.
    QTest::newRow("endless header") << Identity_::Server << "endless head"
                                    << "The update server sent a malformed response.";
    QTest::newRow("endless chunk extension") << Identity_::Server << "endless chunk line"
                                             << "The update server sent a malformed response.";
    QTest::newRow("not found") << Identity_::Server << "missing"
                               << "The update server answered with HTTP status 404 (Not Found).";
    QTest::newRow("compressed body")
        << Identity_::Server << "gzip"
        << "The update server sent an encoded body although only the identity encoding was accepted.";
    QTest::newRow("not JSON") << Identity_::Server << "garbage"
                              << "Update feed is not valid JSON: …";
    QTest::newRow("invalid manifest") << Identity_::Server << "invalid"
                                      << "Invalid update filename.";
}

void TestUpdates::fetch_manifest_failures() {
    QFETCH(Identity_, identity);
    QFETCH(QString, fault);
    QFETCH(QString, message);

    const Identity& id = identity == Identity_::Server      ? pki.server
                         : identity == Identity_::WrongHost ? pki.wrong_host
                                                            : pki.foreign;
    ReleaseServer server(id);
    Tripwire plain;
    Route feed;
    feed.body = QJsonDocument(Release({5}).manifest()).toJson();
    if (fault == QLatin1String("oversized")) {
        feed.body += QByteArray(MAX_MANIFEST + 1 - feed.body.size(), ' ');
    } else if (fault == QLatin1String("http redirect")) {
        feed.status = 302;
        feed.headers = {
            {"Location", "http://127.0.0.1:" + QByteArray::number(plain.port()) + "/latest.json"}};
    } else if (fault == QLatin1String("loop")) {
        feed.status = 302;
        feed.headers = {{"Location", FEED_PATH}};
    } else if (fault == QLatin1String("stall")) {
        feed.stall_after = 0;
    } else if (fault == QLatin1String("endless head")) {
        feed.endless_start = "HTTP/1.1 200 OK\r\nX-Filler: ";
        feed.endless_filler = "a";
    } else if (fault == QLatin1String("endless chunk line")) {
        feed.endless_start = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;note=";
        feed.endless_filler = "a";
    } else if (fault == QLatin1String("gzip")) {
        feed.headers = {{"Content-Encoding", "gzip"}};
    } else if (fault == QLatin1String("garbage")) {
        feed.body = "<html>maintenance</html>";
    } else if (fault == QLatin1String("invalid")) {
        QJsonObject m = Release({5}).manifest();
        m["filename"] = "../setup.exe";
        feed.body = QJsonDocument(m).toJson();
    }
    if (fault != QLatin1String("missing")) server.route(FEED_PATH, feed);

    ManifestFetch fetch(server.url(FEED_PATH), RecordingOpener(network, trusted(), 1000).opener());
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    const QString text = fetched(fetch).remove(0, int(qstrlen("FAILED: ")));
    if (message.endsWith(QChar(0x2026)))
        QVERIFY2(text.startsWith(message.chopped(1)), qPrintable(fetched(fetch)));
    else
        QCOMPARE(fetched(fetch), QStringLiteral("FAILED: ") + message);
    QCOMPARE(plain.connections, 0);
    if (identity != Identity_::Server) QVERIFY(server.requests().isEmpty());
    if (fault == QLatin1String("loop")) QCOMPARE(server.count(FEED_PATH), 11); // ten redirects followed
}

void TestUpdates::shipped_roots_do_not_trust_the_test_authority() {
    QVERIFY(shipped_roots().size() > 100);
    QVERIFY(!shipped_roots().contains(pki.ca));

    ReleaseServer server(pki.server);
    Route feed;
    feed.body = QJsonDocument(Release({5}).manifest()).toJson();
    server.route(FEED_PATH, feed);
    ManifestFetch fetch(server.url(FEED_PATH), secure_opener(network)); // the shipped roots
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    QVERIFY2(fetched(fetch).startsWith(
                 QLatin1String("FAILED: Could not establish a secure connection to the update server: ")),
             qPrintable(fetched(fetch)));
    QVERIFY(server.requests().isEmpty());
}

void TestUpdates::download_verifies_every_part() {
    ReleaseServer server(pki.server);
    // Larger than one read block, exactly one block, and a tail; each framed differently.
    const Release release({600'000, READ_BLOCK, 5});
    const QJsonObject document =
        release.manifest({QStringLiteral("part1.bin"), QStringLiteral("/updates/windows/part2.bin"),
                          server.url(release.part_target(2))});
    release.serve(server, document);
    Route chunked;
    chunked.body = release.parts[1];
    chunked.framing = Route::Framing::Chunked;
    server.route(release.part_target(1), chunked);
    Route closing;
    closing.body = release.parts[2];
    closing.framing = Route::Framing::Close;
    server.route(release.part_target(2), closing);

    QTemporaryDir dir;
    const QString destination = dir.filePath(QStringLiteral("Updates/nested/") + release.filename);
    const QString feed = server.url(FEED_PATH);
    RecordingOpener recording(network, trusted(), 8000);
    ManifestFetch fetch(feed, recording.opener());
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    QCOMPARE(fetched(fetch), QStringLiteral("2.0.0"));
    ReleaseDownload download(*fetch.manifest(), feed, destination, std::make_shared<StopFlag>(),
                             recording.opener());
    QList<std::pair<qint64, qint64>> progress;
    connect(&download, &ReleaseDownload::progressed, this, [&progress](qint64 received, qint64 total) {
        progress.append({received, total});
    });
    download.start();
    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 60000);
    QCOMPARE(installed(download), destination);

    QFile file(destination);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll() == release.installer);
    QCOMPARE(files_in(QFileInfo(destination).absolutePath()), QStringList{release.filename});

    // Progress after every block, never more than one block at a time, ending at the total.
    const qint64 total = release.installer.size();
    QVERIFY(progress.size() >= 5);
    qint64 previous = 0;
    for (const auto& [received, of] : progress) {
        QCOMPARE(of, total);
        QVERIFY(received > previous);
        QVERIFY(received - previous <= READ_BLOCK);
        previous = received;
    }
    QCOMPARE(previous, total);

    // Part requests carry the User-Agent and nothing the manifest request alone may send.
    QCOMPARE(server.requests().size(), 4);
    for (int i = 1; i < 4; ++i) {
        const ServedRequest& request = server.requests()[i];
        QCOMPARE(request.target, release.part_target(i - 1));
        QCOMPARE(request.header_names(), (QList<QByteArray>{"host", "user-agent", "accept-encoding",
                                                            "connection", "accept-language"}));
        QCOMPARE(request.header("User-Agent"), QByteArray("Pelmora/1.4.1"));
    }
    const auto calls = recording.calls();
    QCOMPARE(calls.size(), std::size_t(4));
    for (std::size_t i = 1; i < calls.size(); ++i)
        QCOMPARE(calls[i].timeout_ms, PART_TIMEOUT_MS);
}

void TestUpdates::download_failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("message");
    QTest::newRow("part one byte too long") << "long part"
                                            << "Download exceeds its declared size.";
    QTest::newRow("part too long without length") << "long part, no length"
                                                  << "Download exceeds its declared size.";
    QTest::newRow("wrong part digest") << "part digest"
                                       << "Update part failed its integrity check.";
    QTest::newRow("part one byte short") << "short part"
                                         << "Update part failed its integrity check.";
    QTest::newRow("wrong whole digest") << "whole digest"
                                        << "Update failed its integrity check.";
    QTest::newRow("part redirected to http") << "http redirect"
                                             << "Update downloads require a valid HTTPS address.";
    QTest::newRow("part on another port") << "other port"
                                          << "Download parts must use the release host.";
    QTest::newRow("part on another host") << "other host"
                                          << "Download parts must use the release host.";
    QTest::newRow("part stalls") << "stall"
                                 << "The update server did not answer in time.";
    QTest::newRow("part missing") << "missing"
                                  << "The update server answered with HTTP status 404 (Not Found).";
}

void TestUpdates::download_failures() {
    QFETCH(QString, fault);
    QFETCH(QString, message);

    ReleaseServer server(pki.server);
    Tripwire elsewhere;
    const Release release({300'000, 1000});
    QStringList paths{QStringLiteral("part1.bin"), QStringLiteral("part2.bin")};
    if (fault == QLatin1String("other port"))
        paths[1] = QStringLiteral("https://127.0.0.1:%1/part2.bin").arg(elsewhere.port());
    if (fault == QLatin1String("other host"))
        paths[1] = QStringLiteral("https://localhost:%1/part2.bin").arg(server.port());
    QJsonObject document = release.manifest(paths);
    if (fault == QLatin1String("whole digest")) document["sha256"] = sha256_hex("something else");
    release.serve(server, document);

    Route second;
    second.body = release.parts[1];
    if (fault == QLatin1String("long part")) second.body += 'x';
    if (fault == QLatin1String("long part, no length")) {
        second.body += 'x';
        second.framing = Route::Framing::Close;
    }
    if (fault == QLatin1String("part digest")) second.body[10] = char(second.body[10] ^ 1);
    if (fault == QLatin1String("short part")) second.body.chop(1);
    if (fault == QLatin1String("http redirect")) {
        second.status = 302;
        second.headers = {
            {"Location", "http://127.0.0.1:" + QByteArray::number(elsewhere.port()) + "/part2.bin"}};
    }
    if (fault == QLatin1String("stall")) second.stall_after = 500;
    if (fault == QLatin1String("missing")) second.status = 404;
    server.route(release.part_target(1), second);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Updates"));
    const QString destination = QDir(folder).filePath(release.filename);
    const QString feed = server.url(FEED_PATH);
    const QCborValue data = QCborValue::fromJsonValue(document);
    // Not validated here: the download checks the manifest again itself.
    Manifest m;
    m.data = data.toMap();
    ReleaseDownload download(m, feed, destination, std::make_shared<StopFlag>(),
                             RecordingOpener(network, trusted(), 1000).opener());
    download.start();
    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 30000);
    QCOMPARE(installed(download), QStringLiteral("FAILED: ") + message);
    QCOMPARE(files_in(folder), QStringList{}); // neither the installer nor a temporary file
    QCOMPARE(elsewhere.connections, 0);
}

void TestUpdates::download_cancelled_during_second_part() {
    ReleaseServer server(pki.server);
    const Release release({400'000, 400'000, 10});
    release.serve(server, release.manifest());
    auto stop = std::make_shared<StopFlag>();
    Route second;
    second.body = release.parts[1];
    // The answer's head arrives, its body never does: only a look at the flag before
    // each read can end the call with a cancellation rather than a time-out.
    second.stall_after = 0;
    second.on_request = [stop] { stop->set(); };
    server.route(release.part_target(1), second);

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Updates"));
    const QString destination = QDir(folder).filePath(release.filename);
    const QString feed = server.url(FEED_PATH);
    const QCborValue data = QCborValue::fromJsonValue(release.manifest());
    ReleaseDownload download(pelmora::validate_manifest(data, feed), feed, destination, stop,
                             RecordingOpener(network, trusted(), 8000).opener());
    download.start();
    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 30000);
    QCOMPARE(installed(download), QStringLiteral("FAILED: Download cancelled."));
    QCOMPARE(files_in(folder), QStringList{});
    QCOMPARE(server.count(release.part_target(2)), 0);
}

void TestUpdates::download_returns_a_verified_installer_without_network() {
    const Release release({1000, 2000});
    QTemporaryDir dir;
    const QString destination = dir.filePath(release.filename);
    QFile file(destination);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(release.installer);
    file.close();

    const Manifest m = pelmora::validate_manifest(QCborValue::fromJsonValue(release.manifest()), FEED);
    bool opened = false;
    const Opener refuse = [&opened](const HttpRequest&, int) -> QNetworkReply* {
        opened = true;
        throw Failure(QStringLiteral("no network expected"));
    };
    ReleaseDownload download(m, FEED, destination, std::make_shared<StopFlag>(), refuse);
    download.start();
    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 30000);
    QCOMPARE(installed(download), destination);
    QVERIFY(!opened);
    QCOMPARE(files_in(dir.path()), QStringList{release.filename});
}

void TestUpdates::download_replaces_what_an_interrupted_one_left() {
    ReleaseServer server(pki.server);
    const Release release({300'000, 1000});
    release.serve(server, release.manifest());

    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Updates"));
    QVERIFY(QDir().mkpath(folder));
    const QString destination = QDir(folder).filePath(release.filename);
    // What a kill during an earlier attempt leaves: a truncated installer and its
    // temporary file.
    const QByteArray truncated = release.installer.left(1000);
    const QString stale = QDir(folder).filePath(QStringLiteral(".pelmora-update-AbC123.part"));
    for (const auto& [path, bytes] :
         {std::pair{destination, truncated}, std::pair{stale, pattern(5000, 9)}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    auto read = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // The file of a download that another instance has under way is locked, and kept.
    const QString live = QDir(folder).filePath(QStringLiteral(".pelmora-update-Live99.part"));
    QFile live_file(live);
    QVERIFY(live_file.open(QIODevice::WriteOnly));
    const PartLock live_lock(int(live_file.handle()), live);
    QVERIFY(live_lock.held());

    const QString feed = server.url(FEED_PATH);
    const QCborValue data = QCborValue::fromJsonValue(release.manifest());
    const Opener opener = RecordingOpener(network, trusted(), 8000).opener();
    // Interrupted at the last moment before the installer is put in place: until then
    // the old file is untouched and the earlier attempt's temporary file is gone.
    struct Seen {
        QStringList files;
        QByteArray installer;
    };
    auto seen = std::make_shared<Seen>();
    ReleaseDownload interrupted(pelmora::validate_manifest(data, feed), feed, destination,
                                std::make_shared<StopFlag>(), opener);
    // Runs on a worker thread, so it shares nothing but `seen` with the test.
    interrupted.before_install = [=] {
        seen->files = files_in(folder);
        seen->installer = read(destination);
        throw Failure(QStringLiteral("Interrupted."));
    };
    interrupted.start();
    QTRY_VERIFY_WITH_TIMEOUT(interrupted.done(), 30000);
    QCOMPARE(installed(interrupted), QStringLiteral("FAILED: Interrupted."));
    QCOMPARE(seen->files.size(), 3);
    QVERIFY(!seen->files.contains(QFileInfo(stale).fileName()));
    QVERIFY(seen->files.contains(QFileInfo(live).fileName()));
    QVERIFY(seen->files[0].startsWith(QLatin1String(".pelmora-update-")));
    QVERIFY(seen->installer == truncated);
    QCOMPARE(files_in(folder), (QStringList{QFileInfo(live).fileName(), release.filename}));
    live_file.remove();
    QVERIFY(read(destination) == truncated);

    // The next download is not blocked by the file it finds: it replaces it.
    ReleaseDownload next(pelmora::validate_manifest(data, feed), feed, destination,
                         std::make_shared<StopFlag>(), opener);
    next.start();
    QTRY_VERIFY_WITH_TIMEOUT(next.done(), 30000);
    QCOMPARE(installed(next), destination);
    QVERIFY(read(destination) == release.installer);
    QCOMPARE(files_in(folder), QStringList{release.filename});
}

void TestUpdates::system_proxy_carries_every_request() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("There the system's proxy settings are the platform's own, not environment variables.");
#else
    // A host name the test machine cannot resolve: only the proxy, which tunnels to the
    // loopback server whatever the name, makes it reachable.
    ReleaseServer server(pki.wrong_host);
    TunnelProxy proxy;
    const Release release({300'000, 1000});
    release.serve(server, release.manifest());
    const QString feed =
        QStringLiteral("https://wrong.pelmora.test:%1").arg(server.port()) + QString::fromLatin1(FEED_PATH);

    // The system's proxy setting for this test only.
    struct Environment {
        QList<std::pair<const char*, QByteArray>> saved;
        void set(const char* name, const QByteArray& value) {
            saved.append({name, qgetenv(name)});
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
        }
        ~Environment() {
            for (const auto& [name, value] : saved)
                value.isEmpty() ? qunsetenv(name) : qputenv(name, value);
        }
    } environment;
    environment.set("https_proxy", "http://127.0.0.1:" + QByteArray::number(proxy.port()));
    environment.set("no_proxy", {});
    environment.set("NO_PROXY", {});

    const Opener opener = RecordingOpener(network, trusted(), 8000).opener();
    ManifestFetch fetch(feed, opener);
    fetch.start();
    QTRY_VERIFY_WITH_TIMEOUT(fetch.done(), 30000);
    QCOMPARE(fetched(fetch), QStringLiteral("2.0.0"));

    QTemporaryDir dir;
    const QString destination = dir.filePath(release.filename);
    ReleaseDownload download(*fetch.manifest(), feed, destination, std::make_shared<StopFlag>(), opener);
    download.start();
    QTRY_VERIFY_WITH_TIMEOUT(download.done(), 30000);
    QCOMPARE(installed(download), destination);

    // One tunnel per request (each asks for its connection to be closed), all to the name
    // in the addresses.
    const QByteArray target = "wrong.pelmora.test:" + QByteArray::number(server.port());
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(proxy.connects, (QList<QByteArray>{target, target, target}));
#endif
}

QTEST_GUILESS_MAIN(TestUpdates)
#include "tst_updates.moc"
