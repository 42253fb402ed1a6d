// Morvane: stamps every PDF of the working folder with a text label and/or page numbers.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "app/settings_window.h"
#include "stamping/platform/memory.h"

int main(int argc, char* argv[]) {
    // The copies are made on a thread of their own; in the one arena of the main thread a run
    // grows as it does without the window.
    morvane::useOneArena();
    QApplication app(argc, argv);  // the command line is otherwise ignored
    // Task bars show the window's own icon: the icon theme's, else the one built in. On Wayland
    // they find it through the desktop entry that the name below points to.
    QIcon built_in;
    for (const QString& png : QDir(":/icons").entryList()) built_in.addFile(":/icons/" + png);
    QApplication::setWindowIcon(QIcon::fromTheme("morvane", built_in));
    QApplication::setDesktopFileName("morvane");
    // The window is Japanese whatever the locale, and so are Qt's own dialogs (the folder
    // chooser), where Qt's translations are installed.
    QTranslator qt_texts;
    if (qt_texts.load(QLocale(QLocale::Japanese), "qtbase", "_",
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qt_texts);
    return morvane::mainGUI();
}
