#include "ui/italian.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest's discovery, without the tests' environment) needs no screen.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    nettoria::LoadItalianTranslations();
    return RUN_ALL_TESTS();
}
