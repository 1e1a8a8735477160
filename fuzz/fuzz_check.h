#pragma once
// What every fuzz target shares: a property that does not hold ends the run as a crash would, so
// that libFuzzer keeps the input and the corpus replay fails.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// The bytes of one input, taken from the front as a target needs them; 0 once they run out.
class FuzzInput {
  public:
    FuzzInput(const unsigned char* data, size_t size) : data_(data), size_(size) {}
    unsigned char Byte() { return at_ < size_ ? data_[at_++] : 0; }
    unsigned Word() {
        const unsigned high = Byte();
        return high << 8 | Byte();
    }
    bool Empty() const { return at_ >= size_; }
    size_t Left() const { return size_ - at_; }

  private:
    const unsigned char* data_;
    size_t size_;
    size_t at_ = 0;
};
