#pragma once

#include <QObject>
#include <QString>

// Extracts single entries of one zip archive (minizip), reporting failures as short coded
// texts. An entry is extracted only whole and intact: every declared byte read, none
// more, the size within the limit and the CRC checked; it is written under the target's
// name with ".part" appended and renamed onto the target only then, so a failure leaves
// the target as it was and no partial file.
// GUI thread (any one thread per object).
class Unzipper : public QObject
{
    Q_OBJECT

public:
    explicit Unzipper(QObject *parent = nullptr);
    // Closes an archive left open.
    ~Unzipper() override;

    // Entries that declare more bytes are refused; applies to later extractions.
    void setSizeLimit(qint64 bytes) { sizeLimit = bytes; }

    // Closes an open archive, then opens `zipPath`; "Error code 1." when it is no
    // readable zip archive.
    bool open(const QString &zipPath, QString *error);
    void close();
    // Extracts the entry named `entryName` (a name of the caller's, never one taken from
    // an archive) to `targetPath`, creating its folder. The texts: "Error code 2." (no
    // archive open), "Error code 3 (r)." (no such entry), "Error code 4 (r)." (the entry
    // cannot be opened), "The directory %1 is not accessible.", "Failed to create %1
    // (%2).", "Error code 5 (errno)." (read error), "Error code 6." (bad data), "Error
    // code 7 (n)" (n declared bytes missing), "Error code 8 (text)" (write error),
    // "Error code 9 (size)." (declared size above the limit), "Error code 10 (r)." (the
    // check on closing the entry failed, a wrong CRC for one).
    bool extract(const QString &entryName, const QString &targetPath, QString *error);

    static constexpr int kBufferSize = 0x40000;

private:
    void *archive = nullptr;
    qint64 sizeLimit = 256 * 1024 * 1024;
};
