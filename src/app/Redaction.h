#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

// Takes what identifies the user out of a text meant for someone else: the server's host and
// its parent domains, the user name and every IPv4 and IPv6 address become placeholders, and the
// password becomes <password>. The same address keeps its placeholder over every apply() of one
// Redaction, so that a reader can follow it through the text.
class Redaction
{
public:
    struct Secrets
    {
        QString server; // as in the settings: host, host:port or [v6]:port
        QString username;
        QString password; // the clear password, when it is open
    };

    explicit Redaction(const Secrets &secrets);

    QString apply(QStringView text);

private:
    enum class Word
    {
        anywhere, // a secret: also inside other words
        name,     // not beside a letter, digit or underscore
        host      // neither beside a hyphen
    };
    struct Term
    {
        QString text;
        QString placeholder;
        Word word;
        int tier; // lower wins over an overlapping match
    };
    void addTerm(const QString &text, const QString &placeholder, Word word, int tier);
    QString addressPlaceholder(const QString &key, bool v6);

    QList<Term> m_terms;
    QHash<QString, QString> m_addresses;
    int m_v4 = 0;
    int m_v6 = 0;
};
