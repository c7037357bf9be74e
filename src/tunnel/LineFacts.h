#pragma once

#include <QString>

#include <array>

// What the tunnel output rules ask of one line, answered after a single pass over it: the lower-case
// copy and most substring searches are needed only for lines holding a rare character of the text
// sought, so nearly every line costs one scan. Non-ASCII lines take Qt's full lower-case mapping.
class LineFacts
{
public:
    // Texts sought in the lower-case copy of the line.
    enum Text {
        sorryTryAgain,
        connectionEstablished,
        passwordRequired,
        terminalRequired,
        noPasswordProvided,
        incorrectPassword,
        // Sought in the line as received (case-sensitive).
        clientTag,
        ipAddress,
    };

    explicit LineFacts(QStringView line);

    // The lower-case line begins with "sudo:".
    bool startsWithSudo() const;
    bool contains(Text text) const
    {
        // Most lines lack the rare character, and the answer is known without a call.
        return m_ascii ? m_firstRare[text] >= 0 && containsAroundRare(text) : containsInLower(text);
    }

private:
    inline void noteRare(char16_t c, qsizetype at);
    bool containsAroundRare(Text text) const;
    bool containsInLower(Text text) const;

    QStringView m_line;
    QString m_lower; // only for lines with non-ASCII characters
    bool m_ascii = true;
    // Where each text's rare character first and last stands, or -1.
    std::array<qsizetype, ipAddress + 1> m_firstRare, m_lastRare;
};
