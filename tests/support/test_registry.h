#pragma once
// Each folder's tests are linked into a few programs (tests/CMakeLists.txt), so QTEST_MAIN and
// its siblings register the test's main under its name instead of defining main(); the program's
// main (test_main.cpp) runs the one test its first argument names, alone in its process as
// before, and passes the rest of the arguments to Qt Test.
#include <QtTest>

#include "test_main.h"  // beside it: the precompiled header includes it by its path

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                \
    static int TestMainOf##TestObject(int argc, char* argv[]) {            \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>(); \
        __VA_ARGS__                                                        \
        TestObject tc;                                                     \
        QTEST_SET_MAIN_SOURCE_PATH                                         \
        return QTest::qExec(&tc, argc, argv);                              \
    }                                                                      \
    [[maybe_unused]] static const bool registered##TestObject =            \
        RegisterTestMain(__FILE__, TestMainOf##TestObject);
