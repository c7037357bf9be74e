#pragma once

#include <QStringDecoder>

// UTF-8 decoding that carries an incomplete character from one chunk to the next;
// invalid bytes become U+FFFD, so no chunk is ever lost.
class Utf8Stream : private QStringDecoder
{
public:
    Utf8Stream() : QStringDecoder(Encoding::Utf8, Flag::ConvertInitialBom) {}

    QString decode(QByteArrayView bytes) { return QStringDecoder::decode(bytes); }
    void reset() { resetState(); }

    // The end of the stream: a character left incomplete becomes one U+FFFD.
    QString finish()
    {
        const bool pending = state.remainingChars != 0;
        resetState();
        return pending ? QString(QChar::ReplacementCharacter) : QString();
    }
};
