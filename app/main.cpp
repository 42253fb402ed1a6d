// Morvane: stamps every PDF of the working folder with a text label and/or page numbers.
#include <QApplication>
#include <QDir>
#include <QIcon>

#include "app/settings_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);  // the command line is otherwise ignored
    // Task bars show the window's own icon: the icon theme's, else the one built in. On Wayland
    // they find it through the desktop entry that the name below points to.
    QIcon built_in;
    for (const QString& png : QDir(":/icons").entryList()) built_in.addFile(":/icons/" + png);
    QApplication::setWindowIcon(QIcon::fromTheme("morvane", built_in));
    QApplication::setDesktopFileName("morvane");
    return morvane::mainGUI();
}
