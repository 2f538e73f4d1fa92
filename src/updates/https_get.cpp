// Why update requests do not go through QNetworkAccessManager::get(): Qt 6.4's HTTP/1
// client (and its HTTP proxy engine, for CONNECT) reads a response head, a chunk-size
// line and a proxy's answer into memory until their line or head ends, however long
// that takes: a hostile update server, a host it redirects to, or a proxy pushed the
// program past a gigabyte that way, and only the time-out ended it. Nothing outside Qt
// can see those bytes while they arrive (the head reaches the reply only once complete;
// over TLS even a relay in between sees nothing but ciphertext), and Qt 6.4 has no
// setting for a limit. So the answer is read here, on a QSslSocket, line by line, with
// the bounds counted on the bytes themselves: the line or head that would pass a bound
// fails the request at once, while at most that much (plus the socket's bounded read
// buffer) is held. Everything else stays Qt's: TLS and certificate checks (QSslSocket
// with the request's configuration), the proxy chosen by the manager's proxy factory,
// SOCKS 5 (QSslSocket's own engine, which reads fixed-size answers), and the
// QNetworkReply that Transfer and its tests already speak to.

#include "updates/https_get.h"

#include "updates/updates.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTimer>

#include <algorithm>

namespace pelmora {

namespace {

QString malformed() {
    return QStringLiteral("The update server sent a malformed response.");
}

// "host" or "[v6 address]", with ":port" unless it is `default_port`.
QByteArray authority(const QUrl& url, int default_port) {
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const int port = url.port(default_port);
    return port == default_port ? host : host + ':' + QByteArray::number(port);
}

class HttpsReply final : public QNetworkReply {
  public:
    HttpsReply(const QNetworkRequest& request, const QNetworkProxy& proxy, QObject* parent)
        : QNetworkReply(parent), proxy_(proxy), socket_(new QSslSocket(this)), timer_(new QTimer(this)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setReadBufferSize(READ_BLOCK);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);

        socket_->setSslConfiguration(request.sslConfiguration());
        // Decrypted bytes waiting in the socket: enough for a whole head and one more
        // byte, so that a head over its bound is always seen to be over it.
        socket_->setReadBufferSize(std::max<qint64>(READ_BLOCK, MAX_RESPONSE_HEAD + 1));
        timer_->setSingleShot(true);
        connect(timer_, &QTimer::timeout, this,
                [this] { fail(OperationCanceledError, QStringLiteral("Operation canceled")); });
        connect(socket_, &QSslSocket::connected, this, &HttpsReply::on_connected);
        connect(socket_, &QSslSocket::encrypted, this, &HttpsReply::on_encrypted);
        connect(socket_, &QSslSocket::sslErrors, this, [this](const QList<QSslError>& errors) {
            touch();
            emit sslErrors(errors);
        });
        connect(socket_, &QSslSocket::readyRead, this, [this] {
            touch();
            pump();
        });
        connect(socket_, &QSslSocket::bytesWritten, this, [this] { touch(); });
        connect(socket_, &QSslSocket::disconnected, this, [this] {
            peer_closed_ = true;
            pump();
        });
        connect(socket_, &QSslSocket::errorOccurred, this, &HttpsReply::on_socket_error);
        // Started from the event loop, as Qt's replies are: the caller connects first.
        QMetaObject::invokeMethod(this, &HttpsReply::begin, Qt::QueuedConnection);
    }

    ~HttpsReply() override {
        socket_->disconnect(this);
        socket_->abort();
    }

    void abort() override { fail(OperationCanceledError, QStringLiteral("Operation canceled")); }

    qint64 bytesAvailable() const override { return qint64(body_.size()) + QIODevice::bytesAvailable(); }

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 n = std::min<qint64>(max, body_.size());
        if (n <= 0) return isFinished() ? -1 : 0;
        std::copy_n(body_.constData(), n, data);
        body_.remove(0, n);
        // Room again: more may be taken from the socket, once this read is over.
        if (stage_ == Stage::Body && !over_) {
            touch();
            QMetaObject::invokeMethod(this, &HttpsReply::pump, Qt::QueuedConnection);
        }
        return n;
    }

    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    enum class Stage { Connecting, Tunnel, Handshake, Head, Body, Done };
    enum class Framing { Length, Chunked, Close };
    enum class Chunk { Size, Data, DataEnd, Trailer };

    void begin() {
        if (over_) return;
        const QUrl& u = url();
        const int timeout = request().transferTimeout();
        if (timeout > 0) {
            timer_->setInterval(timeout);
            timer_->start();
        }
        if (proxy_.type() == QNetworkProxy::HttpProxy) {
            // The tunnel is asked for here, so that the proxy's answer is bounded too.
            socket_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
            stage_ = Stage::Connecting;
            socket_->connectToHost(proxy_.hostName(), proxy_.port());
            return;
        }
        socket_->setProxy(
            proxy_.type() == QNetworkProxy::Socks5Proxy ? proxy_ : QNetworkProxy(QNetworkProxy::NoProxy));
        stage_ = Stage::Handshake;
        socket_->connectToHostEncrypted(u.host(), quint16(u.port(443)));
    }

    void on_connected() {
        touch();
        if (stage_ != Stage::Connecting) return; // direct: the handshake follows by itself
        QByteArray connect_request = "CONNECT " + authority(url(), -1) + " HTTP/1.1\r\n";
        connect_request += "Host: " + authority(url(), -1) + "\r\n";
        if (!proxy_.user().isEmpty())
            connect_request += "Proxy-Authorization: Basic " +
                               (proxy_.user() + QLatin1Char(':') + proxy_.password()).toUtf8().toBase64() +
                               "\r\n";
        connect_request += "\r\n";
        stage_ = Stage::Tunnel;
        socket_->write(connect_request);
    }

    void on_encrypted() {
        touch();
        const QUrl& u = url();
        QByteArray path = u.path(QUrl::FullyEncoded).toLatin1();
        if (path.isEmpty()) path = "/";
        if (u.hasQuery()) path += '?' + u.query(QUrl::FullyEncoded).toLatin1();
        QByteArray head = "GET " + path + " HTTP/1.1\r\nHost: " + authority(u, 443) + "\r\n";
        for (const QByteArray& name : request().rawHeaderList())
            head += name + ": " + request().rawHeader(name) + "\r\n";
        head += "\r\n";
        stage_ = Stage::Head;
        socket_->write(head);
    }

    void on_socket_error(QAbstractSocket::SocketError error) {
        if (over_) return;
        // The end of the connection is judged by what arrived before it (pump).
        if (error == QAbstractSocket::RemoteHostClosedError) return;
        const bool to_proxy = stage_ == Stage::Connecting || stage_ == Stage::Tunnel;
        NetworkError code = UnknownNetworkError;
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            code = to_proxy ? ProxyConnectionRefusedError : ConnectionRefusedError;
            break;
        case QAbstractSocket::HostNotFoundError:
            code = to_proxy ? ProxyNotFoundError : HostNotFoundError;
            break;
        case QAbstractSocket::SocketTimeoutError:
            code = TimeoutError;
            break;
        case QAbstractSocket::SslHandshakeFailedError:
            code = SslHandshakeFailedError;
            break;
        case QAbstractSocket::ProxyConnectionRefusedError:
            code = ProxyConnectionRefusedError;
            break;
        case QAbstractSocket::ProxyConnectionClosedError:
            code = ProxyConnectionClosedError;
            break;
        case QAbstractSocket::ProxyNotFoundError:
            code = ProxyNotFoundError;
            break;
        case QAbstractSocket::ProxyConnectionTimeoutError:
            code = ProxyTimeoutError;
            break;
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            code = ProxyAuthenticationRequiredError;
            break;
        case QAbstractSocket::ProxyProtocolError:
            code = UnknownProxyError;
            break;
        default:
            break;
        }
        fail(code, socket_->errorString());
    }

    void touch() {
        if (!over_ && timer_->interval() > 0) timer_->start();
    }

    // One line of at most `limit` bytes, line end included; empty while it is still
    // arriving. A line that cannot end within the bound fails the request at once.
    QByteArray take_line(qsizetype limit) {
        if (socket_->canReadLine()) {
            const QByteArray line = socket_->readLine(limit + 1);
            if (line.endsWith('\n') && line.size() <= limit) return line;
            fail(ProtocolFailure, malformed());
            return {};
        }
        if (socket_->bytesAvailable() >= limit) fail(ProtocolFailure, malformed());
        return {};
    }

    // Takes the lines of a head, counting them against MAX_RESPONSE_HEAD. True once the
    // blank line that ends it is in: then lines_ holds the lines before it. Blank lines
    // before a status line are passed over, as most clients do (`leading_blanks`).
    bool take_head_lines(bool leading_blanks) {
        while (!over_) {
            const QByteArray line = take_line(MAX_RESPONSE_HEAD - head_bytes_);
            if (line.isEmpty()) return false;
            head_bytes_ += line.size();
            const QByteArray text = line.trimmed();
            if (text.isEmpty() && leading_blanks && lines_.isEmpty()) continue;
            if (text.isEmpty()) return true;
            lines_.append(line.chopped(line.endsWith("\r\n") ? 2 : 1));
        }
        return false;
    }

    // The status code of a head's first line, or -1.
    static int status_of(const QByteArray& line, QByteArray* reason = nullptr) {
        if (!line.startsWith("HTTP/1.")) return -1;
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int code = parts.value(1).toInt(&ok);
        if (!ok || parts.value(1).size() != 3 || code < 100) return -1;
        if (reason) *reason = line.mid(line.indexOf(' ', line.indexOf(' ') + 1) + 1).trimmed();
        if (reason && parts.size() < 3) reason->clear();
        return code;
    }

    void take_tunnel_answer() {
        if (!take_head_lines(true)) return;
        const int code = status_of(lines_.value(0));
        lines_.clear();
        head_bytes_ = 0;
        if (code < 0) {
            fail(ProtocolFailure, malformed());
        } else if (code == 407) {
            fail(ProxyAuthenticationRequiredError, QStringLiteral("Proxy requires authentication"));
        } else if (code < 200 || code >= 300) {
            fail(ProxyConnectionRefusedError,
                 QStringLiteral("The proxy refused the connection (HTTP status %1)").arg(code));
        } else {
            stage_ = Stage::Handshake;
            socket_->setPeerVerifyName(url().host());
            socket_->startClientEncryption();
        }
    }

    void take_head() {
        if (!take_head_lines(true)) return;
        QByteArray reason;
        const int code = status_of(lines_.value(0), &reason);
        if (code < 0 || code == 101) {
            fail(ProtocolFailure, malformed());
            return;
        }
        if (code < 200) { // an interim answer: the real one follows
            lines_.clear();
            head_bytes_ = 0;
            return;
        }
        QByteArray length, coding;
        for (qsizetype i = 1; i < lines_.size(); ++i) {
            const QByteArray& line = lines_[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.front() == ' ' || line.front() == '\t') {
                fail(ProtocolFailure, malformed());
                return;
            }
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            const QByteArray earlier = rawHeader(name);
            setRawHeader(name, earlier.isEmpty() ? value : earlier + ", " + value);
            const QByteArray lower = name.toLower();
            if (lower == "content-length") {
                if (!length.isEmpty() && length != value) {
                    fail(ProtocolFailure, malformed());
                    return;
                }
                length = value;
            } else if (lower == "transfer-encoding") {
                coding = coding.isEmpty() ? value : coding + ", " + value;
            }
        }
        lines_.clear();
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, code);
        setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, reason);

        if (code == 204 || code == 304) {
            framing_ = Framing::Length;
            remaining_ = 0;
        } else if (!coding.isEmpty()) {
            // The last coding decides: chunked ends by itself, anything else at the close.
            framing_ =
                coding.split(',').last().trimmed().toLower() == "chunked" ? Framing::Chunked : Framing::Close;
        } else if (!length.isEmpty()) {
            bool ok = false;
            remaining_ = length.toLongLong(&ok);
            if (!ok || remaining_ < 0 || length.startsWith('+') || length.startsWith('-')) {
                fail(ProtocolFailure, malformed());
                return;
            }
            framing_ = Framing::Length;
        } else {
            framing_ = Framing::Close;
        }
        stage_ = Stage::Body;
        emit metaDataChanged();
    }

    // Moves body bytes from the socket while there is room for them; false when nothing
    // more can be done now.
    bool take_body() {
        const qint64 limit = readBufferSize() > 0 ? readBufferSize() : READ_BLOCK;
        const qint64 room = limit - qint64(body_.size());
        // The bytes taken (the reader may take them away again within readyRead()).
        auto take = [&](qint64 wanted) -> qint64 {
            const qint64 n = std::min({wanted, room, socket_->bytesAvailable()});
            if (n <= 0) return 0;
            body_ += socket_->read(n);
            emit readyRead();
            return n;
        };
        switch (framing_) {
        case Framing::Length:
            if (remaining_ > 0) {
                const qint64 n = take(remaining_);
                if (n == 0) return false;
                remaining_ -= n;
                if (remaining_ > 0) return true;
            }
            complete();
            return false;
        case Framing::Close:
            return take(room) > 0;
        case Framing::Chunked:
            break;
        }
        switch (chunk_) {
        case Chunk::Size: {
            const QByteArray line = take_line(MAX_CHUNK_LINE);
            if (line.isEmpty()) return false;
            QByteArray digits = line.trimmed();
            const qsizetype semicolon = digits.indexOf(';'); // extensions are not looked at
            if (semicolon >= 0) digits = digits.left(semicolon).trimmed();
            bool ok = false;
            const qint64 size = digits.toLongLong(&ok, 16);
            if (!ok || size < 0 || digits.size() > 15 || digits.startsWith('+') || digits.startsWith('-')) {
                fail(ProtocolFailure, malformed());
                return false;
            }
            remaining_ = size;
            chunk_ = size == 0 ? Chunk::Trailer : Chunk::Data;
            head_bytes_ = 0;
            return true;
        }
        case Chunk::Data: {
            const qint64 n = take(remaining_);
            if (n == 0) return false;
            remaining_ -= n;
            if (remaining_ == 0) chunk_ = Chunk::DataEnd;
            return true;
        }
        case Chunk::DataEnd: {
            const QByteArray line = take_line(2);
            if (line.isEmpty()) return false;
            if (!line.trimmed().isEmpty()) {
                fail(ProtocolFailure, malformed());
                return false;
            }
            chunk_ = Chunk::Size;
            return true;
        }
        case Chunk::Trailer:
            // Trailer fields are bounded like a head, and ignored.
            if (!take_head_lines(false)) return false;
            lines_.clear();
            complete();
            return false;
        }
        return false;
    }

    // Moves whatever can be moved now, then judges an ended connection.
    void pump() {
        while (!over_ && stage_ != Stage::Done) {
            if (stage_ == Stage::Tunnel) {
                const Stage before = stage_;
                take_tunnel_answer();
                if (stage_ == before) break;
            } else if (stage_ == Stage::Head) {
                take_head();
                if (stage_ == Stage::Head) break;
            } else if (stage_ == Stage::Body) {
                if (!take_body()) break;
            } else {
                break;
            }
        }
        if (over_ || stage_ == Stage::Done || !peer_closed_) return;
        if (socket_->bytesAvailable() > 0) return; // the reader has yet to make room
        if (stage_ == Stage::Body && framing_ == Framing::Close)
            complete();
        else
            fail(RemoteHostClosedError, QStringLiteral("Connection closed"));
    }

    void complete() {
        if (over_) return;
        stage_ = Stage::Done;
        timer_->stop();
        socket_->disconnect(this);
        socket_->abort();
        setFinished(true);
        emit finished();
    }

    void fail(NetworkError code, const QString& text) {
        if (over_ || isFinished()) return;
        over_ = true;
        timer_->stop();
        socket_->disconnect(this);
        socket_->abort();
        setError(code, text);
        setFinished(true);
        emit errorOccurred(code);
        emit finished();
    }

    QNetworkProxy proxy_;
    QSslSocket* socket_;
    QTimer* timer_;
    Stage stage_ = Stage::Connecting;
    QList<QByteArray> lines_; // the lines of the head being read
    qsizetype head_bytes_ = 0;
    QByteArray body_; // body bytes waiting for the reader
    Framing framing_ = Framing::Close;
    Chunk chunk_ = Chunk::Size;
    qint64 remaining_ = 0; // of the body (Length) or of the chunk (Chunked)
    bool peer_closed_ = false;
    bool over_ = false; // failed or abandoned
};

} // namespace

QNetworkReply* start_https_get(const QNetworkRequest& request, const QNetworkProxy& proxy, QObject* parent) {
    return new HttpsReply(request, proxy, parent);
}

} // namespace pelmora
