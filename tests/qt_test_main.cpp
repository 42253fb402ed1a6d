// The entry of the test programs that build widgets: GoogleTest inside a Qt application, whose
// settings (the presets) are kept in a folder of its own, never the user's.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdlib>

int main(int argc, char** argv) {
    // Test discovery runs without a display too. The screen is a laptop's, 1366 x 768, unless the
    // environment says otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" MORVANE_TEST_SCREEN, 0);
    QApplication app(argc, argv);
    const QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
