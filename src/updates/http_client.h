#pragma once

// The one way the update code reaches the network: HTTPS over TLS with certificate and
// host-name verification against a fixed set of root certificates, one request per
// connection, redirects followed and re-checked. Blocking by design: it runs only on
// worker threads, which have no event loop, and every wait is bounded by the time-out.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace pelmora {

struct HttpRequest {
    QUrl url;
    // Sent exactly as given, after Host and before the client's own
    // "Accept-Encoding: identity" and "Connection: close".
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// An answered request whose body is still to be read.
class HttpResponse {
  public:
    virtual ~HttpResponse() = default;
    // The address that finally answered, after redirects.
    virtual QUrl url() const = 0;
    // Waits until `max` body bytes have arrived or the body has ended, each wait bounded
    // by the time-out; returns what it has, empty once the body is over. Fails with a
    // sentence on time-out, a broken connection or a malformed body.
    virtual QByteArray read(qint64 max) = 0;
};

// Opens a request with a time-out in milliseconds for the connection and for each wait
// for data. The release feed functions take one of these, so tests can trust their own
// certificate authority without the shipped code path ever being weakened.
using Opener = std::function<std::unique_ptr<HttpResponse>(const HttpRequest& request, int timeout_ms)>;

// The public root certificates shipped with the program (compiled in from
// assets/root-certificates.pem); the operating system's store is never consulted.
const QList<QSslCertificate>& shipped_roots();

// An opener that trusts exactly `roots`.
Opener opener_trusting(QList<QSslCertificate> roots);

// Opens `request` trusting exactly the shipped roots. Answers other than 2xx fail, apart
// from redirects (301, 302, 303, 307, 308), which are followed up to 10 times, each new
// address first checked with the HTTPS rule of `https_url`. A body with a content
// encoding other than identity is refused, so every body arrives byte for byte.
std::unique_ptr<HttpResponse> secure_open(const HttpRequest& request, int timeout_ms);

} // namespace pelmora
