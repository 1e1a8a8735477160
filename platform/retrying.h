#pragma once
// A system call that a signal interrupted is made again: the command line's SIGINT/SIGTERM
// handler must not turn an open, a write or a lock into a failure.
#include <cerrno>

template <typename Call>
int Retrying(const Call& call) {
    int result = 0;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}
