#pragma once

#include "locale/AppLocale.h"

#include <QString>

#include <memory>

class QTranslator;

namespace kestro {

// Qt's own texts (standard dialogs, context menus of text fields) and the
// default number and date formats follow the interface language, so no
// English "Cancel" or "Copy" turns up in a Korean window.
class ToolkitLanguage
{
public:
    // `translationsFolder`: where Qt's qtbase_*.qm files are; Qt's own
    // installation folder when empty.
    explicit ToolkitLanguage(QString translationsFolder = QString());
    ~ToolkitLanguage();

    // Sets the default QLocale and installs Qt's translation for `locale`
    // in place of the previous one; answers whether one was found (English
    // needs none).
    bool apply(const AppLocale& locale);

private:
    QString m_folder;
    std::unique_ptr<QTranslator> m_translator;
};

} // namespace kestro
