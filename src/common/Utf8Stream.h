#pragma once

#include <QByteArray>
#include <QStringDecoder>

#include <utility>

// UTF-8 decoding that carries an incomplete character from one chunk to the next;
// invalid bytes become U+FFFD, so no chunk is ever lost. However the bytes are cut, the text is
// the same as that of the whole stream decoded at once. Qt's own stateful decoder is not: a
// sequence cut short and then broken off in the next chunk loses the character after it.
class Utf8Stream
{
public:
    QString decode(QByteArrayView bytes)
    {
        if (m_pending.isEmpty()) {
            const qsizetype complete = bytes.size() - incompleteTail(bytes);
            m_pending = bytes.sliced(complete).toByteArray();
            return decodeWhole(bytes.first(complete));
        }
        QByteArray joined = std::exchange(m_pending, QByteArray());
        joined.append(bytes);
        const qsizetype complete = joined.size() - incompleteTail(joined);
        m_pending = joined.sliced(complete);
        return decodeWhole(QByteArrayView(joined).first(complete));
    }
    void reset() { m_pending.clear(); }

    // The end of the stream: a character left incomplete becomes one U+FFFD.
    QString finish()
    {
        const bool pending = !m_pending.isEmpty();
        m_pending.clear();
        return pending ? QString(QChar::ReplacementCharacter) : QString();
    }

private:
    // A byte order mark is kept as a character wherever it stands.
    static QString decodeWhole(QByteArrayView bytes)
    {
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
        return decoder.decode(bytes);
    }

    // The bytes at the end that begin a sequence too long for what follows them: a lead byte and
    // fewer continuation bytes than it announces. Decoding elsewhere never looks past a sequence's
    // announced length, so the rest decodes now as it would in the whole stream.
    static qsizetype incompleteTail(QByteArrayView bytes)
    {
        for (qsizetype back = 1; back <= 3 && back <= bytes.size(); ++back) {
            const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
            if ((byte & 0xC0) == 0x80)
                continue; // a continuation byte: the lead is further back
            const qsizetype length = byte >= 0xF0 && byte <= 0xF7  ? 4
                                     : byte >= 0xE0 && byte < 0xF0 ? 3
                                     : byte >= 0xC0 && byte < 0xE0 ? 2
                                                                   : 1;
            return length > back ? back : 0;
        }
        return 0;
    }

    QByteArray m_pending;
};
