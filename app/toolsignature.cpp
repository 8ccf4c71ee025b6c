/*
 * Checks detached Ed25519 signatures with OpenSSL. verify parses the PEM key from a memory BIO,
 * rejects any key that is not Ed25519, then checks the whole message in one EVP_DigestVerify call.
 * verifyFile reads at most one byte past its size limit, so an oversized file is caught without
 * being read whole, then passes the bytes to verify and puts the path in front of its error text.
 * Every OpenSSL object sits in a unique_ptr with its free function, so each return releases it.
 */
#include "app/toolsignature.h"

#include <QFile>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace ToolSignature {

bool verify(const QByteArray &data, const QByteArray &signature, const QByteArray &publicKeyPem,
            QString *error)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), publicKeyPem.size()),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // A PEM that does not parse and a key of another algorithm get the same message.
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        *error = QStringLiteral("The update key is not an Ed25519 public key.");
        return false;
    }
    // A signature that is not 64 bytes long fails before any OpenSSL call and is reported as a
    // mismatch.
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 signs the message itself: no digest, one call over all of it.
    const bool ok = ctx && signature.size() == 64
                    && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1
                    && EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                                        size_t(signature.size()),
                                        reinterpret_cast<const unsigned char *>(data.constData()),
                                        size_t(data.size()))
                           == 1;
    // Any failure in the chain, a context that could not be allocated included, gives this one
    // text.
    if (!ok)
        *error = QStringLiteral("The signature does not match.");
    return ok;
}

bool verifyFile(const QString &path, const QByteArray &signature, const QByteArray &publicKeyPem,
                qint64 sizeLimit, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1 (%2).").arg(path, file.errorString());
        return false;
    }
    // For a limit of 1000, a 1001-byte file yields 1001 bytes and is rejected below, while a
    // 1000-byte file yields exactly 1000.
    const QByteArray data = file.read(sizeLimit + 1);
    // A failed read can return fewer bytes, so the device's error state, not the length, tells a
    // read failure apart from a short file.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Cannot read %1 (%2).").arg(path, file.errorString());
        return false;
    }
    if (data.size() > sizeLimit) {
        *error = QStringLiteral("%1 is larger than %2 bytes.").arg(path).arg(sizeLimit);
        return false;
    }
    // verify's text is wrapped, e.g. "<path>: The signature does not match."
    if (!verify(data, signature, publicKeyPem, error)) {
        *error = QStringLiteral("%1: %2").arg(path, *error);
        return false;
    }
    return true;
}

} // namespace ToolSignature
