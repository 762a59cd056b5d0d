// The main of a GUI test: the program's own application object, so that the tests see the
// same names, resources and last-resort handler as the program.
#pragma once

#include "application.h"

#include <QTest>

#define ZENTROVA_GUI_TEST_MAIN(Test_Class)                                                         \
  int main(int argc, char** argv) {                                                                \
    zentrova::TApplication application(argc, argv);                                                \
    Test_Class test;                                                                               \
    return QTest::qExec(&test, argc, argv);                                                        \
  }
