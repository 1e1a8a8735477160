#pragma once
// The tests' programs' main: each test registers its own main under its name (QTEST_MAIN does,
// tests/support/test_registry.h), and the program runs the one its first argument names.

using TestMain = int (*)(int argc, char* argv[]);
// `file` is the test's source path: tests/<folder>/<name>_test.cpp registers as <folder>_<name>.
bool RegisterTestMain(const char* file, TestMain main);
