#pragma once

// The release feed and the verified download of an installer. Everything here runs on
// worker threads, keeps no state between calls and fails by throwing a Failure whose
// sentence the update controller shows after "Could not update: ".

#include "updates/http_client.h"
#include "updates/version.h"
#include "core/worker.h"

#include <QCborMap>
#include <QCborValue>
#include <QString>

#include <functional>
#include <vector>

namespace pelmora {

// The update host: an HTTPS origin of ours, without a trailing slash.
inline constexpr char UPDATE_ROOT[] = "https://updates.pelmora.app";

inline constexpr qint64 MAX_DOWNLOAD = 536'870'912; // largest installer, 512 MiB
inline constexpr qint64 MAX_PART = 26'214'400;      // largest download part, 25 MiB
inline constexpr int MAX_PARTS = 64;
inline constexpr qint64 MAX_MANIFEST = 262'144;    // largest manifest, 256 KiB
inline constexpr qint64 READ_BLOCK = 262'144;      // read block, 256 KiB
inline constexpr int MANIFEST_TIMEOUT_MS = 20'000; // bounds the connection and each wait
inline constexpr int PART_TIMEOUT_MS = 30'000;

// "macos-arm64", "macos-x64" or "windows".
QString release_platform();

// ".dmg" for the macOS platform names, ".exe" otherwise.
QString installer_suffix(const QString& platform);

// UPDATE_ROOT + "/updates/" + platform + "/latest.json".
QString feed_address(const QString& platform = release_platform());

// The host name of UPDATE_ROOT, as the Updates page names it.
QString update_host();

// Returns `address` unchanged when its scheme is "https" (any letter case), it has a host
// and it carries neither user name nor password; otherwise fails with "Update downloads
// require a valid HTTPS address.".
QString https_url(const QString& address);

// Resolves a URI reference against a base address by the rules of RFC 3986, section 5,
// keeping every component as written.
QString resolve_reference(const QString& base, const QString& reference);

// The network location (authority) of an address exactly as written: host and any port.
QString network_location(const QString& address);

struct ReleasePart {
    qint64 bytes = 0;
    QString sha256;
    QString path; // the reference as written, empty when absent
};

// A validated release manifest: `data` is the document as received (unknown members
// kept); the other fields are read from it.
struct Manifest {
    QCborMap data;
    QString version;
    QString filename;
    qint64 bytes = 0;
    QString sha256;
    std::vector<ReleasePart> chunks;

    // The "notes" member when it is a string, else empty.
    QString notes() const;
};

// Checks a parsed manifest against the feed address it came from, rule by rule, and
// fails with the first broken rule's message. `platform` chooses the installer suffix.
Manifest validate_manifest(const QCborValue& data, const QString& feed,
                           const QString& platform = release_platform());

// Fetches, parses and validates the manifest at `feed`.
Manifest fetch_manifest(const QString& feed, const Opener& opener = secure_open);

// Receives (bytes received so far, total bytes) after every block; runs on the worker.
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// Downloads the installer the manifest describes into `destination`, verifying every
// part's and the whole file's size and SHA-256 before the verified file is renamed onto
// the destination in one step, and returns `destination`. A verified installer already
// there is returned without any network access; any other file there is replaced.
// Temporary files left by earlier, interrupted downloads are removed when a download
// starts. On failure nothing of this download remains on disk. `before_install` lets
// tests interrupt the call at the moment before the rename.
QString download_release(const Manifest& manifest, const QString& feed, const QString& destination,
                         const StopFlag& stop, const DownloadProgress& progress,
                         const Opener& opener = secure_open,
                         const std::function<void()>& before_install = {});

// Whether `path` is an existing regular file of exactly `bytes` bytes whose SHA-256 is
// `sha256` (lower-case hexadecimal). Reads the file in blocks.
bool file_matches(const QString& path, qint64 bytes, const QString& sha256);

} // namespace pelmora
