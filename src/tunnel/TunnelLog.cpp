#include "tunnel/TunnelLog.h"

#include <algorithm>

namespace {

// A surrogate pair is one code point; the log's limits count code points.
qsizetype codePoints(QStringView text)
{
    return text.size() - std::count_if(text.begin(), text.end(), [](QChar c) { return c.isLowSurrogate(); });
}

} // namespace

void TunnelLog::append(QStringView text)
{
    if (text.isEmpty())
        return;
    m_text += text;
    m_length += codePoints(text);
    if (m_length > limit)
        trim();
    if (m_batches == 0)
        announce();
}

void TunnelLog::setText(const QString &text)
{
    m_text = text;
    m_length = codePoints(m_text);
    m_announced = m_text.size();
    emit replaced();
}

void TunnelLog::announce()
{
    if (m_announced == m_text.size())
        return;
    const qsizetype from = std::exchange(m_announced, m_text.size());
    emit appended(QStringView(m_text).sliced(from));
}

// Keeps the last keep code points; the cut falls before a pair's first half, never inside it.
void TunnelLog::trim()
{
    // A view has everything up to here before the front goes.
    announce();
    // Without surrogate pairs, code points and units agree and the cut needs no counting.
    qsizetype cut = m_text.size() - keep;
    if (m_length != m_text.size()) {
        cut = m_text.size();
        for (qsizetype kept = 0; kept < keep;)
            if (!m_text[--cut].isLowSurrogate())
                ++kept;
    }
    m_text.remove(0, cut);
    m_length = keep;
    m_announced = m_text.size();
    emit trimmed(cut);
}
