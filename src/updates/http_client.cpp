/*
 * Performs blocking HTTPS GET requests and hands back the body as a stream pulled with read(). For
 * each address, open_trusting builds a SecureResponse, whose constructor connects and completes
 * the TLS handshake, then calls exchange(), which sends the request and parses the head. The
 * outcome is a returned response, a redirect followed on a new connection, or a thrown Failure.
 * The head also settles how the body is delimited, so read() is meaningful only after a 2xx
 * exchange(). Head, chunk lines and body share one buffer, which keeps body bytes that arrive
 * together with the head.
 */
#include "updates/http_client.h"

#include "core/types.h"
#include "updates/updates.h"

#include <QFile>
#include <QMultiMap>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QStringList>

#include <algorithm>
#include <cctype>

namespace pelmora {

namespace {

constexpr int MAX_REDIRECTS = 10;
constexpr qsizetype MAX_HEAD = 65'536; // status line and header fields together
constexpr qsizetype MAX_LINE = 4'096;  // one chunk-size line

// Marked as never returning, so checks can call it as a plain statement and the code after them
// may rely on the condition holding.
[[noreturn]] void fail(const QString& text) {
    throw Failure(text);
}

[[noreturn]] void fail_malformed() {
    fail(QStringLiteral("The update server sent a malformed response."));
}

// A resource that cannot be opened gives an empty list, not an error; with no root to verify
// against, the failure surfaces at the handshake.
QList<QSslCertificate> load_shipped_roots() {
    QFile file(QStringLiteral(":/pelmora/root-certificates.pem"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

// One TLS connection carrying one request (the request says "Connection: close"), and
// the reading of its response. Lives and dies on the worker thread that opened it.
class SecureResponse final : public HttpResponse {
  public:
    SecureResponse(const QUrl& url, const QList<QSslCertificate>& roots, int timeout_ms)
        : url_(url), timeout_(timeout_ms) {
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        // Replacing the list also stops Qt from loading the system's roots on demand.
        config.setCaCertificates(roots);
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
        config.setProtocol(QSsl::SecureProtocols);
        // Must come before connecting, because the handshake uses the configuration the socket
        // holds by then.
        socket_.setSslConfiguration(config);
        socket_.connectToHostEncrypted(url.host(), quint16(url.port(443)));
        if (!socket_.waitForEncrypted(timeout_)) {
            const QList<QSslError> errors = socket_.sslHandshakeErrors();
            // Certificate errors are looked at first: nothing here tells the socket to ignore
            // them, so they end the handshake, and their texts say more than the general socket
            // error.
            if (!errors.isEmpty()) {
                QStringList texts;
                for (const QSslError& e : errors)
                    texts.append(e.errorString());
                fail(QStringLiteral("Could not establish a secure connection to the update server: %1.")
                         .arg(texts.join(QStringLiteral("; "))));
            }
            if (socket_.error() == QAbstractSocket::SocketTimeoutError) fail_timeout();
            fail(QStringLiteral("Could not reach the update server: %1.").arg(socket_.errorString()));
        }
    }

    QUrl url() const override { return url_; }

    // The reason phrase of the last status line read.
    const QString& reason() const { return reason_; }

    // Sends the request and reads the response head. Returns the status code; for a
    // redirect `location` receives the Location field.
    int exchange(const HttpRequest& request, QByteArray& location) {
        send(request);
        // Each interim head is read and dropped until a final one arrives. 101 is returned
        // instead, since no further HTTP answer follows a protocol switch; open_trusting then
        // reports it as a failure.
        for (;;) {
            const int status = read_head(location);
            // Interim answers (100 Continue and the like) precede the real one.
            if (status >= 100 && status < 200 && status != 101) continue;
            return status;
        }
    }

    // Loops until `max` bytes are collected or done_ is set. A call that fills `max` exactly may
    // stop before the end is noticed, so the end of the body, including the last chunk's closing
    // lines, is confirmed only by a call that comes back short or empty.
    QByteArray read(qint64 max) override {
        QByteArray out;
        while (out.size() < max && !done_) {
            const qint64 wanted = max - out.size();
            switch (framing_) {
            case Framing::Length:
                if (remaining_ == 0) {
                    done_ = true;
                    break;
                }
                take(out, std::min(wanted, remaining_), true);
                break;
            case Framing::Chunked:
                // At a chunk boundary. For "5, hello, 0, blank line": the size 5 is read, "hello"
                // is taken, its line end is checked, then size 0 leads to the trailers and the
                // end.
                if (remaining_ == 0) {
                    if (chunk_started_) expect_crlf();
                    remaining_ = next_chunk_size();
                    chunk_started_ = true;
                    if (remaining_ == 0) {
                        skip_trailers();
                        done_ = true;
                    }
                    break;
                }
                take(out, std::min(wanted, remaining_), true);
                break;
            case Framing::Close:
                // Here a closed connection is the normal end of the body, so it must be tested
                // before take(), which treats it as a truncated transfer.
                if (buffer_.isEmpty() && !more()) {
                    done_ = true;
                    break;
                }
                take(out, wanted, false);
                break;
            }
        }
        return out;
    }

  private:
    enum class Framing { Length, Chunked, Close };

    [[noreturn]] static void fail_timeout() {
        fail(QStringLiteral("The update server did not answer in time."));
    }

    [[noreturn]] static void fail_truncated() {
        fail(QStringLiteral("The connection to the update server ended before the transfer was complete."));
    }

    void send(const HttpRequest& request) {
        QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty()) target = "/";
        if (url_.hasQuery()) target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
        QByteArray host = url_.host(QUrl::FullyEncoded).toLatin1();
        // QUrl gives an IPv6 host without brackets, but the Host field needs them to tell the
        // address from the port: "[::1]:8443".
        if (host.contains(':')) host = '[' + host + ']';
        if (url_.port() != -1) host += ':' + QByteArray::number(url_.port());

        QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
        for (const auto& [name, value] : request.headers)
            head += name + ": " + value + "\r\n";
        head += "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
        socket_.write(head);
        // write() only queues the bytes; without an event loop they leave the socket during these
        // waits.
        while (socket_.bytesToWrite() > 0)
            if (!socket_.waitForBytesWritten(timeout_)) {
                if (socket_.error() == QAbstractSocket::SocketTimeoutError) fail_timeout();
                fail(QStringLiteral("Could not send the request to the update server: %1.")
                         .arg(socket_.errorString()));
            }
    }

    // Appends what has arrived to the buffer, waiting for it when nothing has; false when
    // the server has closed the connection and everything it sent has been taken.
    bool more() {
        for (;;) {
            if (socket_.bytesAvailable() > 0) {
                buffer_ += socket_.readAll();
                return true;
            }
            // Checked after the available bytes, so data that arrived before the close is still
            // delivered.
            if (socket_.state() != QAbstractSocket::ConnectedState) return false;
            if (!socket_.waitForReadyRead(timeout_)) {
                // The wait can fail because the server closed right after sending; what it sent is
                // taken before the close is reported.
                if (socket_.bytesAvailable() > 0) continue;
                if (socket_.state() != QAbstractSocket::ConnectedState ||
                    socket_.error() == QAbstractSocket::RemoteHostClosedError)
                    return false;
                if (socket_.error() == QAbstractSocket::SocketTimeoutError) fail_timeout();
                fail(QStringLiteral("The connection to the update server failed: %1.")
                         .arg(socket_.errorString()));
            }
        }
    }

    // Moves up to `n` buffered body bytes to `out`, waiting for at least one.
    void take(QByteArray& out, qint64 n, bool counted) {
        if (buffer_.isEmpty() && !more()) fail_truncated();
        const qsizetype count = qsizetype(std::min<qint64>(n, buffer_.size()));
        out.append(buffer_.constData(), count);
        buffer_.remove(0, count);
        if (counted) remaining_ -= count;
    }

    // One line without its line end; the head and chunk framing accept a bare LF too.
    QByteArray line(qsizetype limit) {
        for (;;) {
            const qsizetype end = buffer_.indexOf('\n');
            if (end >= 0) {
                if (end > limit) fail_malformed();
                QByteArray result = buffer_.left(end);
                buffer_.remove(0, end + 1);
                if (result.endsWith('\r')) result.chop(1);
                return result;
            }
            // Without this an endless line would be buffered for as long as the server kept
            // sending.
            if (buffer_.size() > limit) fail_malformed();
            if (!more()) fail_truncated();
        }
    }

    int read_head(QByteArray& location) {
        qsizetype budget = MAX_HEAD;
        const QByteArray status_line = line(budget);
        budget -= status_line.size();
        const QList<QByteArray> parts = status_line.split(' ');
        if (parts.size() < 2 || !parts[0].startsWith("HTTP/1.") || parts[1].size() != 3) fail_malformed();
        bool ok = false;
        const int status = parts[1].toInt(&ok);
        if (!ok) fail_malformed();
        // Skips the version, a space, three digits and a space: in "HTTP/1.1 200 OK" that is 8 + 5
        // = 13, where "OK" starts. A line ending after the code gives an empty reason.
        reason_ = QString::fromLatin1(status_line.mid(parts[0].size() + 5).trimmed());

        // A multimap, so that repeated length and transfer fields survive for the checks below.
        // Names are lowercased because HTTP field names ignore case.
        QMultiMap<QByteArray, QByteArray> fields;
        for (;;) {
            const QByteArray field = line(budget);
            // Two more bytes stand for the line end, so "Location: /a" costs 14.
            budget -= field.size() + 2;
            if (budget < 0) fail_malformed();
            if (field.isEmpty()) break;
            const qsizetype colon = field.indexOf(':');
            if (colon <= 0) fail_malformed();
            fields.insert(field.left(colon).trimmed().toLower(), field.mid(colon + 1).trimmed());
        }

        location = fields.value("location");
        // Other answers return before their framing is worked out, as their bodies are not read.
        if (status < 200 || status >= 300) return status;

        const QByteArray coding = fields.value("content-encoding").toLower();
        if (!coding.isEmpty() && coding != "identity")
            fail(QStringLiteral("The update server sent an encoded body although only the identity "
                                "encoding was accepted."));

        const QList<QByteArray> transfer = fields.values("transfer-encoding");
        const QList<QByteArray> lengths = fields.values("content-length");
        if (!transfer.isEmpty()) {
            // Only plain chunked transfer keeps the body byte for byte.
            if (transfer.size() != 1 || transfer[0].toLower() != "chunked") fail_malformed();
            framing_ = Framing::Chunked;
        } else if (!lengths.isEmpty()) {
            framing_ = Framing::Length;
            remaining_ = parse_length(lengths[0]);
            // Repeated lengths are accepted only when they agree as numbers.
            for (const QByteArray& other : lengths)
                if (parse_length(other) != remaining_) fail_malformed();
        } else if (status == 204) {
            // A 204 answer has no body, so the first read() ends without waiting for the close.
            framing_ = Framing::Length;
            remaining_ = 0;
        } else {
            framing_ = Framing::Close;
        }
        return status;
    }

    // Digits only, and at most 18 of them, which always fits in a qint64.
    static qint64 parse_length(const QByteArray& text) {
        if (text.isEmpty() || text.size() > 18) fail_malformed();
        for (char c : text)
            if (c < '0' || c > '9') fail_malformed();
        return text.toLongLong();
    }

    // Extensions after a semicolon are dropped: "1a;x=y" gives 26. Fifteen hex digits stay below
    // 2^60, so the conversion cannot overflow, and the digit check refuses the signs and "0x"
    // prefix that toLongLong would accept.
    qint64 next_chunk_size() {
        QByteArray size_line = line(MAX_LINE);
        const qsizetype semicolon = size_line.indexOf(';');
        if (semicolon >= 0) size_line.truncate(semicolon);
        size_line = size_line.trimmed();
        if (size_line.isEmpty() || size_line.size() > 15) fail_malformed();
        for (char c : size_line)
            if (!std::isxdigit(static_cast<unsigned char>(c))) fail_malformed();
        return size_line.toLongLong(nullptr, 16);
    }

    // Chunk data must be followed directly by a line end; anything else means the sizes and the
    // data are out of step.
    void expect_crlf() {
        if (!line(MAX_LINE).isEmpty()) fail_malformed();
    }

    // Discards the trailer fields and consumes the blank line that closes a chunked body, under
    // the same bound as a head.
    void skip_trailers() {
        qsizetype budget = MAX_HEAD;
        for (;;) {
            const QByteArray field = line(budget);
            budget -= field.size() + 2;
            if (budget < 0) fail_malformed();
            if (field.isEmpty()) return;
        }
    }

    QSslSocket socket_;
    QUrl url_;
    int timeout_;
    // Bytes received but not yet consumed.
    QByteArray buffer_;
    QString reason_;
    Framing framing_ = Framing::Close;
    qint64 remaining_ = 0; // Length: body bytes still due; Chunked: bytes left in this chunk
    // The first chunk has no preceding data, hence no line end to expect before its size.
    bool chunk_started_ = false;
    bool done_ = false;
};

std::unique_ptr<HttpResponse> open_trusting(const QList<QSslCertificate>& roots, const HttpRequest& request,
                                            int timeout_ms) {
    QString address = https_url(request.url.toString(QUrl::FullyEncoded));
    // `redirects` counts those already followed: the first request and ten more may be sent, and a
    // redirect in answer to the eleventh fails.
    for (int redirects = 0;; ++redirects) {
        auto response = std::make_unique<SecureResponse>(QUrl(address), roots, timeout_ms);
        QByteArray location;
        const int status = response->exchange(request, location);
        if (status >= 200 && status < 300) return response;
        const bool redirect =
            status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        // A redirect without a Location has nowhere to go, so it is reported like any other
        // unwanted status.
        if (!redirect || location.isEmpty()) {
            fail(QStringLiteral("The update server answered with HTTP status %1%2.")
                     .arg(status)
                     .arg(response->reason().isEmpty() ? QString()
                                                       : QStringLiteral(" (%1)").arg(response->reason())));
        }
        if (redirects == MAX_REDIRECTS) fail(QStringLiteral("The update server redirected too many times."));
        // The new address is checked before anything is sent to it.
        address = https_url(resolve_reference(address, QString::fromUtf8(location)));
    }
}

} // namespace

const QList<QSslCertificate>& shipped_roots() {
    // Parsed once and never freed: worker threads may still use it while the program exits.
    static const QList<QSslCertificate>* roots = new QList<QSslCertificate>(load_shipped_roots());
    return *roots;
}

Opener opener_trusting(QList<QSslCertificate> roots) {
    // The opener owns its copy of the roots, so it may outlive the caller's list.
    return [roots = std::move(roots)](const HttpRequest& request, int timeout_ms) {
        return open_trusting(roots, request, timeout_ms);
    };
}

std::unique_ptr<HttpResponse> secure_open(const HttpRequest& request, int timeout_ms) {
    return open_trusting(shipped_roots(), request, timeout_ms);
}

} // namespace pelmora
