/*
 * Scales the expected reply length to a wait in ms; the two wrappers differ only in their margin.
 */
#include "scope/scope_link.h"

#include "link/drive_link.h"

int32_t ScopeWaitMs(const DriveLink& link, int32_t margin) {
    // A zero or negative factor counts as 1, avoiding division by zero.
    const int16_t factor = link.BaudFactor > 0 ? link.BaudFactor : 1;
    return int16_t(10 * link.ExpectedReplyLength) / factor + margin;
}

int32_t ScopeReplyWaitMs(const DriveLink& link) { return ScopeWaitMs(link, kScopeWaitMargin); }

int32_t ScopeBlockReplyWaitMs(const DriveLink& link) {
    return ScopeWaitMs(link, kScopeBlockWaitMargin);
}
