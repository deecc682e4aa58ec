#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

namespace kestro {

// Cuts a child's output into whole lines for the debug log. The pipe hands
// over whatever was written so far, often half a line: redacting such a
// piece on its own would miss a secret whose name came in the piece before
// it. A line longer than the cap is given once, cut there and marked; the
// rest of it up to its end is dropped, never logged as a line of its own
// that starts inside a value.
class CoreOutputLines
{
public:
    static constexpr qsizetype kDefaultCap = 4096;

    explicit CoreOutputLines(qsizetype cap = kDefaultCap);

    // The lines that `bytes` completes, in order, without their line ends;
    // empty lines are left out. UTF-8 split between reads stays whole.
    QStringList take(QByteArrayView bytes);
    // What the output left without a line end when it closed.
    QStringList finish();

private:
    void cutIfTooLong(QStringList& lines);

    qsizetype m_cap;
    QStringDecoder m_decoder { QStringDecoder::Utf8 };
    QString m_partial;
    // Inside a line already given, cut at the cap: skipped up to its end.
    bool m_skipping = false;
};

} // namespace kestro
