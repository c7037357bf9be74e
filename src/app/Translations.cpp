#include "app/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>

namespace {

// Where the build puts the catalogues (translations/zelvo_<language>.ts, compiled into the program).
const QString catalogueFolder = QStringLiteral(":/i18n");

} // namespace

Translations::Translations(const QLocale &locale)
{
    // As gettext does: a "C" locale (LC_ALL=C in a script) keeps English even when LANGUAGE is set.
    if (locale.language() == QLocale::C)
        return;
    for (const QString &name : locale.uiLanguages()) {
        const QLocale::Language language = QLocale(name).language();
        if (language == QLocale::English || language == QLocale::C)
            return;
        // One catalogue per language serves every region of it: de_DE, de_AT, de_CH.
        const QString code = QLocale::languageToCode(language);
        if (m_zelvo.load(QStringLiteral("zelvo_") + code, catalogueFolder)) {
            m_language = code;
            break;
        }
    }
    if (m_language.isEmpty())
        return;
    QCoreApplication::installTranslator(&m_zelvo);
    m_qtInstalled =
        m_qt.load(QStringLiteral("qtbase_") + m_language, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_qtInstalled)
        QCoreApplication::installTranslator(&m_qt);
}

Translations::~Translations()
{
    if (m_qtInstalled)
        QCoreApplication::removeTranslator(&m_qt);
    if (!m_language.isEmpty())
        QCoreApplication::removeTranslator(&m_zelvo);
}
