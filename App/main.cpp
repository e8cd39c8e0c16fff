#include "Platform/QuitSignals.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Mirev"));
    QApplication::setQuitOnLastWindowClosed(false);
    QuitSignals::install(app);
    return app.exec();
}
