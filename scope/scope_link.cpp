#include "scope/scope_link.h"

#include "link/protocol.h"

int32_t ScopeWaitMs(int32_t margin) {
    const int16_t factor = ProgramLink().BaudFactor > 0 ? ProgramLink().BaudFactor : 1;
    return int16_t(10 * ProgramLink().ExpectedReplyLength) / factor + margin;
}

int32_t ScopeReplyWaitMs() { return ScopeWaitMs(kScopeWaitMargin); }

int32_t ScopeBlockReplyWaitMs() { return ScopeWaitMs(kScopeBlockWaitMargin); }
