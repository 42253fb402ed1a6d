// Morvane: stamps every PDF of the working folder with a text label and/or page numbers.
#include <QApplication>

#include "app/settings_window.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);  // the command line is otherwise ignored
    return morvane::mainGUI();
}
