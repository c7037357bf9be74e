#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringView>

// Takes what identifies the user out of a text meant for someone else: the server's host and
// its parent domains, the user name, the local account's name and every IPv4 and IPv6 address
// become placeholders, the home folder becomes "~", and the password becomes <password>, also
// percent-encoded, JSON-escaped, in base64, in another case or cut short. The same address keeps
// its placeholder over every apply() of one Redaction, so that a reader can follow it through the
// text.
class Redaction
{
public:
    struct Secrets
    {
        QString server; // as in the settings: host, host:port or [v6]:port
        QString username;
        QString password;     // the clear password, when it is open
        QString home = {};    // the home folder's absolute path
        QString account = {}; // the local account's name
    };

    // A password's start of at least this many characters is taken for the password, cut short.
    static constexpr qsizetype passwordPrefix = 6;

    // Where a name counts as found.
    enum class Word
    {
        anywhere, // a secret: also inside other words
        name,     // not beside a letter, digit or underscore
        host,     // not beside a letter, digit or hyphen
        path,     // not beside a letter, digit, underscore or hyphen
        component // a whole part of a path: after "/", not before a letter, digit or underscore
    };

    explicit Redaction(const Secrets &secrets);

    QString apply(QStringView text);

private:
    struct Term
    {
        QString text;
        QString placeholder;
        Word word;
        int tier; // lower wins over an overlapping match
    };
    struct Hit;
    void addTerm(const QString &text, const QString &placeholder, Word word, int tier);
    QString addressPlaceholder(const QString &key, bool v6);
    void findPassword(QStringView text, QList<Hit> &hits) const;

    QList<Term> m_terms;
    QString m_password;
    // Its UTF-8 in base64 and base64url at each of the three places in a stream of three bytes.
    QStringList m_passwordCodes;
    QHash<QString, QString> m_addresses;
    int m_v4 = 0;
    int m_v6 = 0;
};
