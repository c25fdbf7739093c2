// main() of the widget tests: GoogleTest inside a QApplication.
#include "tests/common/test_application.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    kvtest::TestApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
