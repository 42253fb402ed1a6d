// The entry of the test programs that build widgets: GoogleTest inside a Qt application.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

int main(int argc, char** argv) {
    // Test discovery runs without a display too. The screen is a laptop's, 1366 x 768, unless the
    // environment says otherwise.
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" MORVANE_TEST_SCREEN, 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
