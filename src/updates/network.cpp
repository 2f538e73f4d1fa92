#include "updates/network.h"

#include "core/types.h"
#include "updates/https_get.h"
#include "updates/updates.h"

#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStringList>

namespace pelmora {

namespace {

constexpr int MAX_REDIRECTS = 10;

QList<QSslCertificate> load_shipped_roots() {
    QFile file(QStringLiteral(":/pelmora/root-certificates.pem"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

bool is_loopback(const QString& host) {
    QHostAddress address;
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           (address.setAddress(host) && address.isLoopback());
}

// The system's proxy settings (on Windows and macOS the platform's own, elsewhere the
// proxy environment variables), asked for every request; loopback addresses are always
// reached directly, as Qt does for its application-wide proxies.
class SystemProxies final : public QNetworkProxyFactory {
  public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery& query) override {
        const QString host = query.url().isEmpty() ? query.peerHostName() : query.url().host();
        if (is_loopback(host)) return {QNetworkProxy(QNetworkProxy::NoProxy)};
        QList<QNetworkProxy> found = systemProxyForQuery(query);
        if (found.isEmpty()) found.append(QNetworkProxy(QNetworkProxy::NoProxy));
        return found;
    }
};

bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString timeout_text() {
    return QStringLiteral("The update server did not answer in time.");
}

} // namespace

const QList<QSslCertificate>& shipped_roots() {
    // Parsed once and never freed: nothing may depend on the order of static destructors.
    static const QList<QSslCertificate>* roots = new QList<QSslCertificate>(load_shipped_roots());
    return *roots;
}

QNetworkAccessManager* make_update_network(QObject* parent) {
    auto* network = new QNetworkAccessManager(parent);
    network->setProxyFactory(new SystemProxies); // the manager owns it
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return network;
}

QNetworkReply* open_trusting(QNetworkAccessManager* network, const QList<QSslCertificate>& roots,
                             const HttpRequest& request, int timeout_ms) {
    https_url(request.url.toString(QUrl::FullyEncoded));

    QNetworkRequest r(request.url);
    for (const auto& [name, value] : request.headers)
        r.setRawHeader(name, value);
    // Setting these stops Qt from offering compressed bodies (which it would then unpack)
    // and from keeping the connection for another request.
    r.setRawHeader("Accept-Encoding", "identity");
    r.setRawHeader("Connection", "close");
    // Qt always sends a language; this one tells the server nothing about the user.
    r.setRawHeader("Accept-Language", "*");

    // Redirects are followed by Transfer, one request each, so that every hop is checked
    // and opened like the first.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setTransferTimeout(timeout_ms);
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // The manager has no cache, so nothing is served from one; asking for the network
    // outright would add headers of Qt's own.
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replacing the list also stops Qt from loading the system's roots on demand.
    config.setCaCertificates(roots);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    // Every connection proves itself with a full handshake against these roots; none
    // resumes a session that another request verified.
    config.setSslOption(QSsl::SslOptionDisableSessionSharing, true);
    config.setSslOption(QSsl::SslOptionDisableSessionTickets, true);
    r.setSslConfiguration(config);

    // Through the proxy the manager would use, but read by start_https_get rather than
    // the manager's own HTTP client, which bounds neither a response head nor a chunk
    // line (see https_get.cpp).
    const QNetworkProxyQuery query(request.url);
    QNetworkProxy proxy =
        network->proxyFactory() ? network->proxyFactory()->queryProxy(query).value(0) : network->proxy();
    if (proxy.type() == QNetworkProxy::DefaultProxy) proxy = QNetworkProxy::applicationProxy();
    QNetworkReply* reply = start_https_get(r, proxy, network);
    // At most one read block waits in memory; the rest stays with the server.
    reply->setReadBufferSize(READ_BLOCK);
    return reply;
}

Opener opener_trusting(QNetworkAccessManager* network, QList<QSslCertificate> roots) {
    return [network, roots = std::move(roots)](const HttpRequest& request, int timeout_ms) {
        return open_trusting(network, roots, request, timeout_ms);
    };
}

QNetworkReply* secure_open(QNetworkAccessManager* network, const HttpRequest& request, int timeout_ms) {
    return open_trusting(network, shipped_roots(), request, timeout_ms);
}

Opener secure_opener(QNetworkAccessManager* network) {
    return [network](const HttpRequest& request, int timeout_ms) {
        return secure_open(network, request, timeout_ms);
    };
}

// ---------------------------------------------------------------------------------------

Transfer::Transfer(const Opener& opener, const HttpRequest& request, int timeout_ms, QObject* parent)
    : QObject(parent), opener_(opener), request_(request), timeout_ms_(timeout_ms) {}

Transfer::~Transfer() {
    abort();
}

void Transfer::start() {
    try {
        https_url(request_.url.toString(QUrl::FullyEncoded));
        reply_ = opener_(request_, timeout_ms_);
    } catch (const std::exception& e) {
        fail(failure_text(e));
        return;
    }
    if (!reply_) {
        fail(unexpected_failure());
        return;
    }
    reply_->setParent(this);
    connect(reply_, &QNetworkReply::sslErrors, this,
            [this](const QList<QSslError>& errors) { ssl_errors_ += errors; });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (head_ready()) emit readable();
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        if (head_ready()) emit readable();
    });
    connect(reply_, &QNetworkReply::finished, this, &Transfer::on_finished);
}

// Sends the request again to where a redirect points, after checking that address.
void Transfer::follow(const QByteArray& location) {
    if (redirects_ == MAX_REDIRECTS) {
        fail(QStringLiteral("The update server redirected too many times."));
        return;
    }
    QString target;
    try {
        target = https_url(
            resolve_reference(reply_->url().toString(QUrl::FullyEncoded), QString::fromUtf8(location)));
    } catch (const Failure& f) {
        fail(f.text());
        return;
    }
    ++redirects_;
    reply_->disconnect(this);
    reply_->deleteLater(); // we are inside its finished()
    reply_ = nullptr;
    ssl_errors_.clear();
    finished_ = false;
    request_.url = QUrl(target);
    start();
}

QByteArray Transfer::read(qint64 max) {
    if (over_ || !head_checked_ || !reply_ || max <= 0) return {};
    return reply_->read(max);
}

bool Transfer::at_end() const {
    return !over_ && finished_ && head_checked_ && reply_->bytesAvailable() == 0;
}

void Transfer::abort() {
    over_ = true;
    if (reply_ && reply_->isRunning()) {
        reply_->disconnect(this);
        // Often called from within one of the reply's own signals, which Qt does not
        // expect to be aborted under it: the abort waits for the event loop (deleting
        // the reply first does it at once).
        QMetaObject::invokeMethod(reply_, &QNetworkReply::abort, Qt::QueuedConnection);
    }
}

void Transfer::fail(const QString& text) {
    if (over_) return;
    abort();
    emit failed(text);
}

// Whether the answer's head has arrived and passed; fails the transfer when it did not pass.
bool Transfer::head_ready() {
    if (over_) return false;
    if (head_checked_) return true;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) return false;
    const int code = status.toInt();
    // An interim answer (100 Continue and the like) precedes the real one.
    if (code < 200 && !finished_) return false;
    if (code >= 200 && code < 300) {
        try {
            https_url(reply_->url().toString(QUrl::FullyEncoded));
        } catch (const Failure& f) {
            fail(f.text());
            return false;
        }
        const QByteArray coding = reply_->rawHeader("Content-Encoding").trimmed().toLower();
        if (!coding.isEmpty() && coding != "identity") {
            fail(QStringLiteral("The update server sent an encoded body although only the identity "
                                "encoding was accepted."));
            return false;
        }
        head_checked_ = true;
        return true;
    }
    // A redirect is followed once its answer is over.
    if (is_redirect(code) && !finished_) return false;
    const QString reason =
        QString::fromLatin1(reply_->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray())
            .trimmed();
    fail(QStringLiteral("The update server answered with HTTP status %1%2.")
             .arg(code)
             .arg(reason.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reason)));
    return false;
}

void Transfer::on_finished() {
    if (over_) return;
    finished_ = true;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.isValid() ? status.toInt() : 0;
    // An answer of the wrong status says so itself; every other failure is told by Qt's error.
    if (reply_->error() != QNetworkReply::NoError && (code < 300 || is_redirect(code))) {
        fail(error_text());
        return;
    }
    const QByteArray location = reply_->rawHeader("Location");
    if (is_redirect(code) && !location.isEmpty()) {
        follow(location);
        return;
    }
    if (!head_ready()) {
        if (!over_) fail(QStringLiteral("The update server sent a malformed response."));
        return;
    }
    emit readable();
}

QString Transfer::error_text() const {
    switch (reply_->error()) {
    case QNetworkReply::SslHandshakeFailedError: {
        QStringList texts;
        for (const QSslError& e : ssl_errors_)
            texts.append(e.errorString());
        if (texts.isEmpty()) texts.append(reply_->errorString());
        return QStringLiteral("Could not establish a secure connection to the update server: %1.")
            .arg(texts.join(QStringLiteral("; ")));
    }
    case QNetworkReply::OperationCanceledError: // what Qt reports when the time-out strikes
    case QNetworkReply::TimeoutError:
        return timeout_text();
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("The connection to the update server ended before the transfer was complete.");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
        return QStringLiteral("Could not reach the update server: %1.").arg(reply_->errorString());
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("The update server sent a malformed response.");
    default:
        return QStringLiteral("The connection to the update server failed: %1.").arg(reply_->errorString());
    }
}

} // namespace pelmora
