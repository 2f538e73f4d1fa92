#pragma once

// A real HTTPS release server on the loopback interface for the update tests, with a
// certificate authority and server certificates generated for the run by the openssl
// command. The server and the client code under test share the test's thread and its
// event loop, which the test runs by waiting with QTRY_*.

#include "updates/network.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QSslServer;
class QTcpServer;
class QTcpSocket;

namespace pelmora::testing {

struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Certificates made for this run, valid for two days.
struct TestPki {
    QSslCertificate ca;  // the authority the tests trust
    Identity server;     // for IP address 127.0.0.1, issued by `ca`
    Identity wrong_host; // for "wrong.pelmora.test" only, issued by `ca`
    Identity foreign;    // for 127.0.0.1, issued by an authority nobody trusts

    // Generates everything; on failure returns false with the reason in `error`.
    bool generate(QString& error);

  private:
    QTemporaryDir dir_;
};

struct Route {
    enum class Framing { Length, Chunked, Close };

    int status = 200;
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers; // extra header fields, e.g. Location
    Framing framing = Framing::Length;
    // Read the request, send this many body bytes (all when negative), then go silent.
    qint64 stall_after = -1;
    // When not empty, the whole answer: this, then `endless_filler` over and over as fast
    // as the client takes it, up to 64 MiB, then the connection is closed. An answer
    // whose head or chunk-size line never ends.
    QByteArray endless_start;
    QByteArray endless_filler;
    // Runs on the server's thread as the request arrives, before anything is answered.
    std::function<void()> on_request;
};

struct ServedRequest {
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers; // in the order received
    QByteArray header(const QByteArray& name) const;
    QList<QByteArray> header_names() const; // lower case, in order
};

// Serves fixed routes over HTTPS on 127.0.0.1; unknown targets get 404.
class ReleaseServer : public QObject {
  public:
    explicit ReleaseServer(const Identity& identity, QObject* parent = nullptr);
    ~ReleaseServer() override;

    quint16 port() const;
    QString origin() const; // "https://127.0.0.1:<port>"
    QString url(const QByteArray& target) const { return origin() + QString::fromLatin1(target); }

    void route(const QByteArray& target, Route route) { routes_[target] = std::move(route); }
    const QList<ServedRequest>& requests() const { return requests_; }
    int count(const QByteArray& target) const;

  private:
    void serve(QTcpSocket* socket);
    void answer(QTcpSocket* socket, const ServedRequest& request);

    QSslServer* server_;
    QMap<QByteArray, Route> routes_;
    QList<ServedRequest> requests_;
};

// A plain TCP listener on 127.0.0.1 that only counts connection attempts: the target of
// redirects that must never be followed.
class Tripwire : public QObject {
  public:
    explicit Tripwire(QObject* parent = nullptr);
    quint16 port() const;
    int connections = 0;

  private:
    QTcpServer* server_;
};

// Wraps the real opener on `network` trusting `roots`: records every request and its
// time-out, and caps the time-out so that no test ever waits the full 20 or 30 seconds.
struct RecordingOpener {
    struct Call {
        QUrl url;
        int timeout_ms;
        QList<std::pair<QByteArray, QByteArray>> headers;
    };
    struct Log {
        std::vector<Call> calls;
    };

    RecordingOpener(QNetworkAccessManager* network, QList<QSslCertificate> roots, int cap_ms);
    Opener opener() const;
    std::vector<Call> calls() const { return log->calls; }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    Opener inner;
    int cap_ms;
};

// A plain HTTP proxy on 127.0.0.1 that accepts CONNECT, counts it and tunnels the bytes to
// 127.0.0.1 at the port asked for, whatever host name was asked for: a stand-in for a
// company proxy, through which names the test machine cannot resolve still work.
class TunnelProxy : public QObject {
  public:
    explicit TunnelProxy(QObject* parent = nullptr);
    quint16 port() const;
    QList<QByteArray> connects; // the targets of the CONNECT requests, in order

  private:
    void serve(QTcpSocket* client);
    QTcpServer* server_;
};

// Files left in `folder`, hidden ones included, sorted.
QStringList files_in(const QString& folder);

// Lower-case hexadecimal SHA-256 of `data`.
QString sha256_hex(const QByteArray& data);

// `n` bytes of a repeatable pattern that differs with `seed`.
QByteArray pattern(qint64 n, int seed);

} // namespace pelmora::testing
