/*
 * Switches Qt's default locale and its base translation together. The old translator is removed
 * before the new one is loaded, so a failed load does not leave the previous language's texts in
 * place.
 */
#include "locale/ToolkitLanguage.h"

#include "shared/DebugLog.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace kestro {

ToolkitLanguage::ToolkitLanguage(QString translationsFolder)
    : m_folder(translationsFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                            : std::move(translationsFolder))
{
}

ToolkitLanguage::~ToolkitLanguage()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

bool ToolkitLanguage::apply(const AppLocale& locale)
{
    const QLocale qtLocale(locale.toString());
    // This takes effect even when apply later returns false.
    QLocale::setDefault(qtLocale);

    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    if (qtLocale.language() == QLocale::English)
        return false;
    auto translator = std::make_unique<QTranslator>();
    // Tries qtbase_zh_Hant_TW, qtbase_zh_TW, qtbase_zh ... in Qt's own order.
    if (!translator->load(qtLocale, QStringLiteral("qtbase"), QStringLiteral("_"), m_folder)) {
        debugLog(lcUi(),
                 QStringLiteral("no Qt translation for %1 in %2").arg(locale.toString(), m_folder));
        return false;
    }
    // Qt keeps only the raw pointer. Moving the unique_ptr does not change the address, and
    // m_translator keeps the object alive while it is installed.
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    return true;
}

} // namespace kestro
