/*
 * Keeps a fixed-length list of error records, newest first.
 */
#include "sim/error_history.h"

#include <algorithm>

void ErrorHistory::Record(uint16_t bits) {
    // Moving from the back keeps records from overwriting each other; the oldest drops out.
    std::move_backward(records_.begin(), records_.end() - 1, records_.end());
    records_[0] = bits;
}

void ErrorHistory::Clear(uint16_t what) {
    if (what == 1)
        records_.fill(0);
    else if (what == 0)
        records_[0] = 0;
}

std::vector<uint16_t> ErrorHistory::Records() const { return {records_.begin(), records_.end()}; }
