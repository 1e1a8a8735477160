#pragma once
// Reads for the position loop window. The reply is copied the moment it is judged good, before
// the long wait that follows: another window's exchange may run inside that wait and would
// overwrite the shared reply buffers.
#include <cstdint>
#include <vector>

// One attempt at reading `count` registers from `reg`; on success the decoded values (signed)
// are copied to `values` and the long wait follows.
bool TryReadValues(uint16_t reg, uint16_t count, std::vector<float>& values);
// Up to `attempts` attempts, the next at once after a failure.
bool ReadValues(uint16_t reg, uint16_t count, int attempts, std::vector<float>& values);
// One register as the windows show it: unsigned, from the reply's first data word.
bool ReadWord(uint16_t reg, int attempts, uint16_t& word);
