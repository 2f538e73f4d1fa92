#pragma once

// An HTTPS GET whose answer is read with bounds on every part of it that the server
// decides the size of, for network.cpp. Not for use elsewhere: Transfer is the way in.

#include <QNetworkProxy>
#include <QNetworkRequest>

class QNetworkReply;
class QObject;

namespace pelmora {

// The most the head of an answer may take (its status line and header fields, or a
// proxy's answer to CONNECT together with its fields), and one chunk-size line of a
// chunked body. Over either the request fails at once with ProtocolFailure.
inline constexpr qsizetype MAX_RESPONSE_HEAD = 65'536;
inline constexpr qsizetype MAX_CHUNK_LINE = 4'096;

// Starts `request` (an https address, its SSL configuration and time-out set) through
// `proxy` (NoProxy, an HTTP proxy that is asked to CONNECT, or a SOCKS 5 proxy) and
// returns the running reply, owned by `parent`. The request carries a Host field and the
// request's own raw header fields, in the order they were set, and nothing else. The
// reply reports as Qt's network access manager's do: metaDataChanged() once the final
// head is in, readyRead() as body bytes arrive (at most readBufferSize() of them wait),
// finished() at the end, and a transfer time-out as OperationCanceledError.
QNetworkReply* start_https_get(const QNetworkRequest& request, const QNetworkProxy& proxy, QObject* parent);

} // namespace pelmora
