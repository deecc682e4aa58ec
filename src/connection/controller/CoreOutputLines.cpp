/*
 * Turns chunks of output into whole lines, carrying the decoder state, the unfinished line and the
 * skip flag from one call to the next until a newline settles them.
 */
#include "connection/controller/CoreOutputLines.h"

namespace kestro {

CoreOutputLines::CoreOutputLines(qsizetype cap)
    : m_cap(cap)
{
}

QStringList CoreOutputLines::take(QByteArrayView bytes)
{
    QStringList lines;
    const QString text = m_decoder.decode(bytes);
    qsizetype start = 0;
    while (start < text.size()) {
        const qsizetype end = text.indexOf(u'\n', start);
        const qsizetype stop = end < 0 ? text.size() : end;
        if (!m_skipping)
            m_partial += QStringView(text).sliced(start, stop - start);
        if (end < 0) {
            // Checked without a newline too, so the carried text cannot grow past the cap from
            // read to read.
            cutIfTooLong(lines);
            break;
        }
        cutIfTooLong(lines);
        if (!m_skipping) {
            // Stripped only once the newline has come, so a CRLF split between two reads still
            // loses its CR.
            if (m_partial.endsWith(u'\r'))
                m_partial.chop(1);
            if (!m_partial.isEmpty())
                lines << m_partial;
        }
        m_partial.clear();
        m_skipping = false;
        start = end + 1;
    }
    return lines;
}

QStringList CoreOutputLines::finish()
{
    // An added newline flushes the carried text through the usual path and ends any skip.
    QStringList lines = take(QByteArrayView("\n"));
    m_decoder.resetState();
    return lines;
}

void CoreOutputLines::cutIfTooLong(QStringList& lines)
{
    if (m_skipping || m_partial.size() <= m_cap)
        return;
    lines << m_partial.first(m_cap)
            + QStringLiteral(" [cut: the line went on past %1 characters]").arg(m_cap);
    m_partial.clear();
    m_skipping = true;
}

} // namespace kestro
