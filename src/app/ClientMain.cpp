#include "app/ClientMain.h"

#include "app/MyApp.h"
#include "locale/CurrentLocale.h"

#include <QApplication>

namespace kestro {

int clientMain(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Kestro"));
    QCoreApplication::setApplicationName(MyApp::kApplicationTitle);

    CurrentLocale locale; // en_US until start-up reads or detects the language
    MyApp root(app, locale);
    root.start();
    return QCoreApplication::exec();
}

} // namespace kestro
