#pragma once

#include <QLocale>
#include <QString>
#include <QTranslator>

// Zelvo's texts, and Qt's own (standard buttons, shortcut names), in the user's language: the first
// of the locale's languages that Zelvo has a catalogue for, in the order Qt reads them (LANGUAGE,
// else LC_ALL, LC_MESSAGES, LANG). English, the texts' own language, ends the search with none, so
// "LANGUAGE=en:de" stays English; so does a "C" locale.
class Translations
{
public:
    // Installs the translators into the running application for as long as this object lives.
    explicit Translations(const QLocale &locale = QLocale());
    ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    // The catalogue's language, "de"; empty when the texts stay English.
    QString language() const { return m_language; }
    // Whether Qt's own catalogue for that language was found and installed.
    bool hasQtTexts() const { return m_qtInstalled; }

private:
    QTranslator m_zelvo;
    QTranslator m_qt;
    QString m_language;
    bool m_qtInstalled = false;
};
