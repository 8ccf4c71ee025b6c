#pragma once

#include <QByteArray>
#include <QString>

// Detached Ed25519 signatures (64 raw bytes, as `openssl pkeyutl -sign -rawin` writes
// them) checked with OpenSSL against a PEM public key. Any thread.
namespace ToolSignature {

// Whether `signature` signs `data` under `publicKeyPem`; *error says why not.
bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKeyPem,
            QString *error);

// The same for the file at `path`, which may hold at most `sizeLimit` bytes.
bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKeyPem,
                qint64 sizeLimit, QString *error);

} // namespace ToolSignature
