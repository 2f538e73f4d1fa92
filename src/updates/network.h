#pragma once

// The one way the update code reaches the network: on the GUI thread, HTTPS with
// certificate and host-name verification against a fixed set of root certificates, every
// redirect checked before it is followed, and the proxy that Qt's network access manager
// takes from the system's settings. The answers are read by start_https_get, which bounds
// a response head and a chunk-size line (Qt's own HTTP client bounds neither). Nothing
// here blocks; transfers report through signals.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace pelmora {

struct HttpRequest {
    QUrl url;
    // Sent exactly as given; the opener adds "Accept-Encoding: identity" and
    // "Connection: close" after them.
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// Starts a GET with a time-out in milliseconds that bounds the connection and every wait
// for data (not the whole transfer) and returns the running reply, which the caller owns.
// The release feed functions take one of these, so tests can trust their own certificate
// authority, or record requests, without the shipped code path ever being weakened.
using Opener = std::function<QNetworkReply*(const HttpRequest& request, int timeout_ms)>;

// The public root certificates shipped with the program (compiled in from
// assets/root-certificates.pem); the operating system's store is never consulted.
const QList<QSslCertificate>& shipped_roots();

// A network access manager for update transfers, owned by `parent`: it takes its proxies
// from the system's settings (loopback addresses excepted), so that people behind a
// company proxy can update, and keeps no cookies.
QNetworkAccessManager* make_update_network(QObject* parent);

// Starts `request` trusting exactly `roots`, through the proxy `network` chooses for it,
// as a reply owned by `network` (see start_https_get). Redirects are not followed here
// (Transfer follows them, each through the opener again); every body arrives byte for
// byte (only the identity encoding is accepted) over HTTP/1.1, one request per connection.
QNetworkReply* open_trusting(QNetworkAccessManager* network, const QList<QSslCertificate>& roots,
                             const HttpRequest& request, int timeout_ms);

// An opener on `network` that trusts exactly `roots`.
Opener opener_trusting(QNetworkAccessManager* network, QList<QSslCertificate> roots);

// Starts `request` on `network` trusting exactly the shipped roots.
QNetworkReply* secure_open(QNetworkAccessManager* network, const HttpRequest& request, int timeout_ms);

// An opener on `network` that trusts exactly the shipped roots.
Opener secure_opener(QNetworkAccessManager* network);

// One GET through an opener with the checks every update request needs: redirects (301,
// 302, 303, 307, 308) are followed up to 10 times, each new address checked with the HTTPS
// rule of `https_url` before anything is sent to it, and opened through the opener like
// the first; the answer must be a 2xx one with an identity body.
// Failures, the opener's own included, become one sentence in failed(). Lives on the GUI
// thread; destroying it abandons the request.
class Transfer : public QObject {
    Q_OBJECT

  public:
    Transfer(const Opener& opener, const HttpRequest& request, int timeout_ms, QObject* parent = nullptr);
    ~Transfer() override;

    // Starts the request. A failure to start is reported through failed() before this returns.
    void start();
    // Up to `max` body bytes that have arrived; empty when none are waiting.
    QByteArray read(qint64 max);
    // The body has ended and every byte of it has been read.
    bool at_end() const;
    // Abandons the request without reporting anything.
    void abort();

  signals:
    // Body bytes are waiting or the body has ended: read until empty, then ask at_end().
    void readable();
    // The request failed; nothing more is reported.
    void failed(const QString& text);

  private:
    bool head_ready();
    void on_finished();
    void follow(const QByteArray& location);
    void fail(const QString& text);
    QString error_text() const;

    Opener opener_;
    HttpRequest request_;
    int timeout_ms_;
    QNetworkReply* reply_ = nullptr;
    QList<QSslError> ssl_errors_;
    int redirects_ = 0;
    bool head_checked_ = false;
    bool finished_ = false;
    bool over_ = false; // failed or abandoned: nothing more is reported
};

} // namespace pelmora
