#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>

namespace kestro {

// The SHA-256 of every shipped core file, worked out when the client is
// built and shipped beside the files (kFileName under the resource root, in
// sha256sum's "<hex>  <path>" lines): start-up learns which shipped file a
// deployed one came from without reading the megabytes it holds.
class ShippedDigests
{
public:
    static inline const QString kFileName = QStringLiteral("shipped.sha256");

    // The list under resourceRoot; none when it is missing (then every file
    // is compared by content).
    static ShippedDigests read(const QString& resourceRoot);
    // A line that is not a digest and a path is passed over; a path listed
    // twice with different digests is left out, since either could be wrong.
    static ShippedDigests parse(const QByteArray& text);

    // A SHA-256 as these lines (and the deployment record) write it: 64
    // lower-case hex digits.
    static bool isDigest(QByteArrayView text);

    // The lower-case hex digest of a file, by its path under the resource
    // root; empty when the list does not name it.
    QByteArray digestOf(const QString& resource) const { return m_digests.value(resource); }
    qsizetype size() const { return m_digests.size(); }

private:
    QHash<QString, QByteArray> m_digests;
};

} // namespace kestro
