// The report's redaction on arbitrary text with a password planted in it. The first byte chooses
// how the password is written (as it is, in another case, cut short, percent-encoded, in JSON, in
// base64 or base64url behind a few bytes of a stream) and, with the second, how much is cut or how
// many bytes come before it; up to the first NUL the rest is the password, after it the text the
// password is planted in the middle of. Whatever the text around it, that form must be gone.
#include "app/Redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUrl>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

enum Form
{
    asIs,
    upper,
    lower,
    cutShort,
    percent,
    percentLowerHex,
    percentEveryByte,
    formPlus,
    json,
    jsonEveryUnit,
    base64,
    base64Url,
    forms
};

QString eachChar(const QString &text, QChar (QChar::*change)() const)
{
    QString out = text;
    for (QChar &c : out)
        c = (c.*change)();
    return out;
}

QString hexEscapes(const QString &text)
{
    QString out;
    for (const QChar c : text)
        out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    return out;
}

// The characters of a base64 text that the password's bytes alone decide, `before` bytes into the
// stream: none of them may stay.
QString decidedByPassword(const QString &encoded, qsizetype before, qsizetype bytes)
{
    const qsizetype first = (8 * before + 5) / 6;
    const qsizetype end = 8 * (before + bytes) / 6;
    return encoded.sliced(first, end - first);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int form = data[0] % forms;
    const int amount = data[1];
    const QByteArray rest =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data) + 2, qsizetype(size - 2));
    const qsizetype nul = rest.indexOf('\0');
    const QString password = QString::fromUtf8(rest.first(nul < 0 ? rest.size() : nul));
    // A shorter one goes only as a word of its own, by design; and it ends at the first NUL.
    if (password.size() < 4 || password.size() > 256 || password.contains(QChar(0)))
        return 0;
    // Around it: any text but a backslash or "%", which would make the form's first character an
    // escape of the text's own.
    QString around = nul < 0 ? QString() : QString::fromUtf8(rest.sliced(nul + 1));
    around.replace(u'\\', u'/').replace(u'%', u'/');
    const QByteArray bytes = password.toUtf8();

    QString planted;
    QString gone; // what must not be found afterwards
    switch (Form(form)) {
    case asIs:
        planted = password;
        break;
    case upper:
        planted = eachChar(password, &QChar::toUpper);
        break;
    case lower:
        planted = eachChar(password, &QChar::toLower);
        break;
    case cutShort:
        if (password.size() <= Redaction::passwordPrefix)
            return 0;
        planted = password.first(Redaction::passwordPrefix +
                                 amount % (password.size() - Redaction::passwordPrefix));
        break;
    case percent:
        planted = QString::fromLatin1(QUrl::toPercentEncoding(password));
        break;
    case percentLowerHex:
        planted = QString::fromLatin1(QUrl::toPercentEncoding(password));
        for (qsizetype at = planted.indexOf(u'%'); at >= 0; at = planted.indexOf(u'%', at + 1))
            planted.replace(at + 1, 2, planted.sliced(at + 1, 2).toLower());
        break;
    case percentEveryByte:
        for (const char byte : bytes)
            planted += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
        if (amount & 1)
            planted = planted.toUpper();
        break;
    case formPlus:
        planted = QString::fromLatin1(QUrl::toPercentEncoding(password, " ")).replace(u' ', u'+');
        break;
    case json:
        planted = QString::fromUtf8(QJsonDocument(QJsonArray{password}).toJson(QJsonDocument::Compact))
                      .sliced(2)
                      .chopped(2);
        break;
    case jsonEveryUnit:
        planted = hexEscapes(password);
        break;
    case base64:
    case base64Url: {
        const qsizetype before = amount % 7;
        const QByteArray stream = QByteArray(before, char(amount)) + bytes + QByteArray(amount % 3, 'x');
        QByteArray::Base64Options options =
            form == base64 ? QByteArray::Base64Encoding : QByteArray::Base64UrlEncoding;
        if (amount & 0x80)
            options |= QByteArray::OmitTrailingEquals;
        planted = QString::fromLatin1(stream.toBase64(options));
        gone = decidedByPassword(planted, before, bytes.size());
        break;
    }
    case forms:
        return 0;
    }
    if (gone.isEmpty())
        gone = planted;
    // An encoded form stands apart: a letter beside it could continue an escape.
    const bool apart = form > cutShort;
    const qsizetype middle = around.size() / 2;
    const QString gap = apart ? QStringLiteral(" ") : QString();
    const QString text = around.first(middle) + gap + planted + gap + around.sliced(middle);

    Redaction redaction({QString(), QString(), password});
    QString out = redaction.apply(text);
    // Placeholders are no part of the text: one could end or begin like the password.
    static const QRegularExpression placeholder(QStringLiteral("<(?:password|ipv4-\\d+|ipv6-\\d+)>"));
    out.replace(placeholder, QString(QChar(0)));
    if (out.contains(gone)) {
        std::fprintf(stderr, "fuzz_redaction: form %d of the password is left: %s\n", form, qPrintable(gone));
        std::abort();
    }
    return 0;
}
