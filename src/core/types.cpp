#include "core/types.h"

#include <QtEndian>

#include <openssl/evp.h>

#include <algorithm>
#include <new>
#include <typeinfo>
#if __has_include(<cxxabi.h>)
#include <cstdlib>
#include <cxxabi.h>
#endif

namespace pelmora {

namespace {

// The class name without its namespaces, as the user may quote it in a report.
QString kind_name(const std::type_info& type) {
    QString name = QString::fromLatin1(type.name());
#if __has_include(<cxxabi.h>)
    int status = 0;
    if (char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status)) {
        name = QString::fromLatin1(readable);
        std::free(readable);
    }
#endif
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    return colon >= 0 ? name.mid(colon + 2) : name;
}

} // namespace

QString failure_text(const std::exception& e) {
    const auto* failure = dynamic_cast<const Failure*>(&e);
    const QString text = failure ? failure->text() : QString::fromUtf8(e.what());
    return text.isEmpty() ? kind_name(typeid(e)) : text;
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
