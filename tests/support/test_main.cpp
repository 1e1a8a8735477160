/*
 * Keeps a table from test name to test main and runs the one named by the first argument.
 * Registration fills the table during static initialization, before main looks anything up; a
 * missing or unknown name prints the known ones and exits with 2.
 */
#include "tests/support/test_main.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
std::map<std::string, TestMain>& Registry() {
    // Local to the function, so that it exists whichever source file registers first.
    static std::map<std::string, TestMain> tests;
    return tests;
}

// tests/<folder>/<name>_test.cpp -> <folder>_<name>
std::string TestName(const char* file) {
    std::string path(file);
    const size_t name = path.find_last_of('/');
    // For /a/tests/scope/x_test.cpp the cut falls after the second slash from the end, giving
    // scope/x_test.cpp and finally scope_x.
    const size_t folder = name == std::string::npos || name == 0 ? std::string::npos
                                                                 : path.find_last_of('/', name - 1);
    std::string test = path.substr(folder == std::string::npos ? 0 : folder + 1);
    if (const size_t slash = test.find('/'); slash != std::string::npos) test[slash] = '_';
    const std::string suffix = "_test.cpp";
    if (test.size() > suffix.size() && test.ends_with(suffix))
        test.resize(test.size() - suffix.size());
    return test;
}
}  // namespace

bool RegisterTestMain(const char* file, TestMain main) {
    Registry()[TestName(file)] = main;
    return true;
}

int main(int argc, char* argv[]) {
    const auto found = argc > 1 ? Registry().find(argv[1]) : Registry().end();
    if (found == Registry().end()) {
        std::fprintf(stderr, "usage: %s TEST [Qt Test arguments]\ntests:", argv[0]);
        for (const auto& [name, _] : Registry()) std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // Qt Test sees the program and the arguments after the test's name.
    argv[1] = argv[0];
    return found->second(argc - 1, argv + 1);
}
