/*
 * Provides the network side of the update tests on the loopback address: an HTTPS server with
 * prepared answers, a listener that counts connections, a CONNECT proxy, and an opener that logs
 * its calls. TestPki::generate has to succeed first, since its identities are what a ReleaseServer
 * presents. The listeners take a free port from the system, so addresses are read from the object
 * once it is built. They work through signals, so nothing is accepted or answered unless the event
 * loop of their thread runs. Small helpers at the end list files and make or hash data.
 */
#include "release_server.h"

#include "core/types.h"

#include <QNetworkAccessManager>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

namespace pelmora::testing {

namespace {

// Runs the `openssl` found on the PATH inside `folder`, which is why the callers can pass bare
// file names. With merged channels, readAll puts the tool's own messages into `error`.
bool run_openssl(const QString& folder, const QStringList& arguments, QString& error) {
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // A program that cannot be started fails here as well, through waitForFinished. The exit code
    // has meaning just after a normal exit, so the status is tested before it.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        error = QStringLiteral("openssl %1 failed: %2 %3")
                    .arg(arguments.join(QLatin1Char(' ')), process.errorString(),
                         QString::fromLocal8Bit(process.readAll()));
        return false;
    }
    return true;
}

// A file that cannot be read gives empty bytes; the callers notice when no certificate or key
// comes out of them.
QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Arguments for a fresh P-256 key written to name.key. -nodes leaves it unencrypted, so that
// neither openssl nor QSslKey needs a passphrase.
QStringList new_key(const QString& name) {
    return {QStringLiteral("-newkey"),    QStringLiteral("ec"),
            QStringLiteral("-pkeyopt"),   QStringLiteral("ec_paramgen_curve:prime256v1"),
            QStringLiteral("-nodes"),     QStringLiteral("-keyout"),
            name + QStringLiteral(".key")};
}

// Leaves name.pem and name.key in the folder, the pair that make_leaf signs with. The certificate
// is self-signed and lasts two days.
bool make_ca(const QString& folder, const QString& name, const QString& common_name, QString& error) {
    return run_openssl(folder,
                       QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + new_key(name) +
                           QStringList{QStringLiteral("-out"), name + QStringLiteral(".pem"),
                                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                                       QStringLiteral("/CN=") + common_name},
                       error);
}

// Makes a key with a signing request, then has `ca` sign it. `ca` must already have been made in
// the same folder, and `serial` should differ between certificates of one CA. On failure `out` may
// already hold the new key.
bool make_leaf(const QString& folder, const QString& name, const QString& ca, const QString& alt_name,
               int serial, Identity& out, QString& error) {
    // The extensions go through a file of their own because `x509 -req` does not take them over
    // from the request by default.
    QFile ext(QDir(folder).filePath(name + QStringLiteral(".ext")));
    if (!ext.open(QIODevice::WriteOnly)) {
        error = ext.errorString();
        return false;
    }
    ext.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n"
              "subjectAltName=" +
              alt_name.toLatin1() + "\n");
    // Flushes the text to disk; openssl is another process and would otherwise find an empty or
    // partial file.
    ext.close();
    if (!run_openssl(folder,
                     QStringList{QStringLiteral("req"), QStringLiteral("-new")} + new_key(name) +
                         QStringList{QStringLiteral("-out"), name + QStringLiteral(".csr"),
                                     QStringLiteral("-subj"), QStringLiteral("/CN=Pelmora test server")},
                     error))
        return false;
    if (!run_openssl(folder,
                     {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                      name + QStringLiteral(".csr"), QStringLiteral("-CA"), ca + QStringLiteral(".pem"),
                      QStringLiteral("-CAkey"), ca + QStringLiteral(".key"), QStringLiteral("-set_serial"),
                      QString::number(serial), QStringLiteral("-days"), QStringLiteral("2"),
                      QStringLiteral("-extfile"), name + QStringLiteral(".ext"), QStringLiteral("-out"),
                      name + QStringLiteral(".pem")},
                     error))
        return false;
    const QDir dir(folder);
    const QList<QSslCertificate> certificates =
        QSslCertificate::fromData(read_file(dir.filePath(name + QStringLiteral(".pem"))), QSsl::Pem);
    // The algorithm named here must match the one in new_key, or the key comes back null.
    out.key = QSslKey(read_file(dir.filePath(name + QStringLiteral(".key"))), QSsl::Ec, QSsl::Pem);
    if (certificates.size() != 1 || out.key.isNull()) {
        error = QStringLiteral("could not load %1").arg(name);
        return false;
    }
    out.certificate = certificates.first();
    return true;
}

} // namespace

bool TestPki::generate(QString& error) {
    if (!dir_.isValid()) {
        error = dir_.errorString();
        return false;
    }
    const QString folder = dir_.path();
    // The order matters: both CAs must exist before the leaves they sign. The first failure ends
    // the chain with its message in `error`. Of the three leaves, `server` has a matching address,
    // `wrong_host` has the same CA but another name, and `foreign` has the right address but a CA
    // that is not handed out as `ca`.
    if (!make_ca(folder, QStringLiteral("ca"), QStringLiteral("Pelmora Test CA"), error) ||
        !make_ca(folder, QStringLiteral("foreign-ca"), QStringLiteral("Unknown Test CA"), error) ||
        !make_leaf(folder, QStringLiteral("server"), QStringLiteral("ca"), QStringLiteral("IP:127.0.0.1"), 1,
                   server, error) ||
        !make_leaf(folder, QStringLiteral("wrong-host"), QStringLiteral("ca"),
                   QStringLiteral("DNS:wrong.pelmora.test"), 2, wrong_host, error) ||
        !make_leaf(folder, QStringLiteral("foreign"), QStringLiteral("foreign-ca"),
                   QStringLiteral("IP:127.0.0.1"), 3, foreign, error))
        return false;
    const QList<QSslCertificate> roots =
        QSslCertificate::fromData(read_file(QDir(folder).filePath(QStringLiteral("ca.pem"))), QSsl::Pem);
    if (roots.size() != 1) {
        error = QStringLiteral("could not load the test CA");
        return false;
    }
    ca = roots.first();
    return true;
}

// ---------------------------------------------------------------------------------------

QByteArray ServedRequest::header(const QByteArray& name) const {
    // The first match wins when a header is repeated. A missing header and an empty one both give
    // an empty value.
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

// Keeps the order of arrival and any repeats; lower case lets a test compare names however the
// client spelt them.
QList<QByteArray> ServedRequest::header_names() const {
    QList<QByteArray> names;
    for (const auto& field : headers)
        names.append(field.first.toLower());
    return names;
}

ReleaseServer::ReleaseServer(const Identity& identity, QObject* parent) : QObject(parent) {
    server_ = new QSslServer(this);
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(identity.certificate);
    config.setPrivateKey(identity.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
    server_->setSslConfiguration(config);
    // QSslServer queues a socket once its TLS handshake is done. newConnection can come before
    // that, when nextPendingConnection would still return null.
    connect(server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection())
            serve(socket);
    });
    server_->listen(QHostAddress::LocalHost, 0);
}

ReleaseServer::~ReleaseServer() {
    server_->close();
}

quint16 ReleaseServer::port() const {
    return server_->serverPort();
}

QString ReleaseServer::origin() const {
    return QStringLiteral("https://127.0.0.1:%1").arg(port());
}

// Compares the whole target, query included, so "/a" and "/a?x=1" are counted apart.
int ReleaseServer::count(const QByteArray& target) const {
    int n = 0;
    for (const ServedRequest& r : requests_)
        n += r.target == target ? 1 : 0;
    return n;
}

// Answers one request per connection. The buffer and the flag are shared pointers because the
// handler outlives this call and runs again for each arriving part.
void ReleaseServer::serve(QTcpSocket* socket) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    auto buffer = std::make_shared<QByteArray>();
    auto answered = std::make_shared<bool>(false);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer, answered] {
        *buffer += socket->readAll();
        const qsizetype end = buffer->indexOf("\r\n\r\n");
        // The head may come in several parts, so this waits for the blank line. After the answer,
        // further bytes are ignored.
        if (*answered || end < 0) return;
        *answered = true;
        ServedRequest request;
        const QList<QByteArray> lines = buffer->left(end).split('\n');
        // "GET /a HTTP/1.1" gives the target "/a". value() returns an empty string for a malformed
        // line instead of reading past the list.
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        request.target = request_line.value(1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon > 0) request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
        }
        // Recorded before answering, so that a route's on_request already sees this request in the
        // count.
        requests_.append(request);
        answer(socket, request);
    });
}

void ReleaseServer::answer(QTcpSocket* socket, const ServedRequest& request) {
    const auto found = routes_.constFind(request.target);
    Route route;
    if (found == routes_.constEnd()) {
        route.status = 404;
        route.body = "not here";
    } else {
        // A copy, so on_request may change the routes: the new ones hold from the next request,
        // while this answer stays as it was.
        route = *found;
    }
    if (route.on_request) route.on_request();

    // An endless answer is sent raw, with no status line or headers added, so endless_start must
    // bring its own. endless_filler must be 1 to 65536 bytes long, as the repeat count is 65536
    // divided by its size: 7 bytes are repeated 9362 times.
    if (!route.endless_start.isEmpty()) {
        socket->write(route.endless_start);
        auto sent = std::make_shared<qint64>(0);
        auto more = [socket, sent,
                     filler = route.endless_filler.repeated(65536 / route.endless_filler.size())] {
            constexpr qint64 LIMIT = qint64(64) << 20;
            // Tops up the queue to about four pieces, and bytesWritten calls this again as the
            // client reads, so memory stays bounded. The 64 MiB limit ends the stream even if the
            // client reads on.
            while (socket->bytesToWrite() < 4 * filler.size() && *sent < LIMIT) {
                socket->write(filler);
                *sent += filler.size();
            }
            if (*sent >= LIMIT) socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
        return;
    }

    static const QMap<int, QByteArray> reasons{{200, "OK"}, {302, "Found"}, {404, "Not Found"}};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' +
                      reasons.value(route.status, "Status") + "\r\nConnection: close\r\n";
    for (const auto& [name, value] : route.headers)
        head += name + ": " + value + "\r\n";

    QByteArray body = route.body;
    // Cuts what is sent, not what is announced: with a 1000-byte body and stall_after 400,
    // Content-Length says 1000, 400 bytes follow, and the client is left waiting.
    if (route.stall_after >= 0) body.truncate(route.stall_after);
    switch (route.framing) {
    case Route::Framing::Length:
        head += "Content-Length: " + QByteArray::number(route.body.size()) + "\r\n\r\n";
        socket->write(head + body);
        break;
    // No length is given, so the end of the connection is what ends the body.
    case Route::Framing::Close:
        socket->write(head + "\r\n" + body);
        break;
    case Route::Framing::Chunked: {
        QByteArray out = head + "Transfer-Encoding: chunked\r\n\r\n";
        // A 150000-byte body goes out as pieces of 70000, 70000 and 10000 bytes, with sizes 11170,
        // 11170 and 2710 in hex. The ";piece=1" is a chunk extension, which a reader has to skip.
        for (qsizetype at = 0; at < body.size(); at += 70000) {
            const QByteArray piece = body.mid(at, 70000);
            out += QByteArray::number(piece.size(), 16) + ";piece=1\r\n" + piece + "\r\n";
        }
        // Without the final zero chunk a stalled body stays visibly incomplete.
        if (route.stall_after < 0) out += "0\r\n\r\n";
        socket->write(out);
        break;
    }
    }
    // Qt sends what is still queued before it closes. A stalled answer keeps the connection open
    // until the client gives up.
    if (route.stall_after < 0) socket->disconnectFromHost();
}

// ---------------------------------------------------------------------------------------

Tripwire::Tripwire(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    // Counts each connection and drops it without reading a byte, so `connections` stays 0 unless
    // something has connected.
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = server_->nextPendingConnection()) {
            ++connections;
            socket->abort();
            socket->deleteLater();
        }
    });
    server_->listen(QHostAddress::LocalHost, 0);
}

quint16 Tripwire::port() const {
    return server_->serverPort();
}

// ---------------------------------------------------------------------------------------

RecordingOpener::RecordingOpener(QNetworkAccessManager* network, QList<QSslCertificate> roots, int cap_ms)
    : inner(opener_trusting(network, std::move(roots))), cap_ms(cap_ms) {}

// The returned function holds copies of its three values and does not refer back to this object.
// It logs the timeout that was asked for but passes on the capped one: with a cap of 500, a call
// with 30000 is logged as 30000 and runs with 500.
Opener RecordingOpener::opener() const {
    return [log = log, inner = inner, cap = cap_ms](const HttpRequest& request, int timeout_ms) {
        log->calls.push_back({request.url, timeout_ms, request.headers});
        return inner(request, std::min(timeout_ms, cap));
    };
}

// ---------------------------------------------------------------------------------------

TunnelProxy::TunnelProxy(QObject* parent) : QObject(parent), server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_->nextPendingConnection())
            serve(client);
    });
    server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TunnelProxy::port() const {
    return server_->serverPort();
}

// Passes through three states: collecting the request head, waiting for the upstream connection,
// and relaying. `upstream` is a child of `client`, so it goes when the client is deleted after
// disconnecting.
void TunnelProxy::serve(QTcpSocket* client) {
    connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    auto* upstream = new QTcpSocket(client);
    auto head = std::make_shared<QByteArray>();
    auto pending = std::make_shared<QByteArray>(); // client bytes sent before the tunnel stood
    connect(client, &QTcpSocket::readyRead, this, [this, client, upstream, head, pending] {
        if (upstream->state() == QAbstractSocket::ConnectedState) {
            upstream->write(client->readAll());
            return;
        }
        // `head` keeps its blank line once complete, so later data takes the else branch and waits
        // in `pending`.
        if (!head->contains("\r\n\r\n")) {
            *head += client->readAll();
            const qsizetype end = head->indexOf("\r\n\r\n");
            if (end < 0) {
                // Bounds the memory a client can take up without ever finishing its head.
                if (head->size() > 8192) client->abort();
                return;
            }
            *pending += head->mid(end + 4);
            const QList<QByteArray> request_line = head->left(head->indexOf("\r\n")).split(' ');
            bool ok = false;
            const QByteArray target = request_line.value(1);
            // Reads the port after the last colon: "example.test:443" gives 443. With no colon the
            // whole target is parsed, which fails for a name and leads to the 405.
            const quint16 port = quint16(target.mid(target.lastIndexOf(':') + 1).toUInt(&ok));
            if (request_line.value(0) != "CONNECT" || !ok) {
                client->write("HTTP/1.1 405 Method Not Allowed\r\nConnection: close\r\n\r\n");
                client->disconnectFromHost();
                return;
            }
            connects.append(target);
            // Loopback only: the name asked for is never looked up.
            upstream->connectToHost(QHostAddress::LocalHost, port);
        } else {
            *pending += client->readAll();
        }
    });
    // The 200 goes to the client before any upstream data, and the held bytes go upstream before
    // newer ones, so both directions keep their order.
    connect(upstream, &QTcpSocket::connected, this, [client, upstream, pending] {
        client->write("HTTP/1.1 200 Connection established\r\n\r\n");
        upstream->write(*pending);
        pending->clear();
    });
    connect(upstream, &QTcpSocket::readyRead, this,
            [client, upstream] { client->write(upstream->readAll()); });
    connect(upstream, &QTcpSocket::disconnected, this, [client] { client->disconnectFromHost(); });
    // A failure before the tunnel stands drops the client without a 200. An error while connected
    // is left to the disconnected handler above.
    connect(upstream, &QTcpSocket::errorOccurred, this, [client, upstream](QAbstractSocket::SocketError) {
        if (upstream->state() != QAbstractSocket::ConnectedState) client->abort();
    });
}

// Hidden and system files are listed too, so leftovers under such names show up. Names come
// without their path, sorted; subfolders are left out.
QStringList files_in(const QString& folder) {
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

QString sha256_hex(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The same seed gives the same bytes, and a shorter pattern is the beginning of a longer one. The
// xorshift state must not start at 0, or every byte would be 0.
QByteArray pattern(qint64 n, int seed) {
    QByteArray out(qsizetype(n), Qt::Uninitialized);
    quint32 x = 2463534242u + quint32(seed) * 7919u;
    for (qsizetype i = 0; i < out.size(); ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = char(x & 0xff);
    }
    return out;
}

} // namespace pelmora::testing
