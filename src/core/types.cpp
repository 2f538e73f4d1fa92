#include "core/types.h"

#include <QCryptographicHash>
#include <QtEndian>

#include <algorithm>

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
    return identity_cell.get([this] {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
            hash.addData(
                QByteArrayView(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * 2)));
        } else {
            std::vector<std::int16_t> block;
            for (std::size_t i = 0; i < samples.size(); i += 65536) {
                const std::size_t n = std::min<std::size_t>(65536, samples.size() - i);
                block.resize(n);
                for (std::size_t k = 0; k < n; ++k)
                    block[k] = qToLittleEndian(samples[i + k]);
                hash.addData(QByteArrayView(reinterpret_cast<const char*>(block.data()), qsizetype(n * 2)));
            }
        }
        return hash.result();
    });
}

} // namespace pelmora
