#include "core/types.h"

#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <new>

namespace pelmora {

QString failure_text(const std::exception& e, const QString& when_empty) {
    const auto* failure = dynamic_cast<const Failure*>(&e);
    const QString text = failure ? failure->text() : QString::fromUtf8(e.what());
    return text.isEmpty() ? when_empty : text;
}

QString unexpected_failure() {
    return QStringLiteral("Unexpected failure.");
}

QByteArray SampleBuffer::identity() const {
    // OpenSSL's SHA-256 uses the processor's SHA instructions where it has them: several
    // times the speed of QCryptographicHash's portable code, which matters when a run
    // hashes every recording that has saved review work.
    return identity_cell.get([this] {
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        if (!context || EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) {
            EVP_MD_CTX_free(context);
            throw std::bad_alloc();
        }
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            EVP_DigestUpdate(context, samples.data(), samples.size() * 2);
        } else {
            std::vector<std::int16_t> block;
            for (std::size_t i = 0; i < samples.size(); i += 65536) {
                const std::size_t n = std::min<std::size_t>(65536, samples.size() - i);
                block.resize(n);
                for (std::size_t k = 0; k < n; ++k)
                    block[k] = qToLittleEndian(samples[i + k]);
                EVP_DigestUpdate(context, block.data(), n * 2);
            }
        }
        QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
        unsigned int size = 0;
        EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char*>(digest.data()), &size);
        EVP_MD_CTX_free(context);
        digest.resize(qsizetype(size));
        return digest;
    });
}

} // namespace pelmora
