#pragma once
// The calling pattern every window uses: SendRequest, a wait, ReadReply, judged by
// LinkErrorCount = 0 (a reply complete and correct at its first poll).
#include <cstdint>

enum class ReplyWait { Long, Short };

// One attempt. True when it succeeded. The caller must hold its turn on the link (it is not
// inside another exchange: see WhenLinkFree and LinkInExchange).
bool TryExchange(uint8_t function, float reg, float countOrValue, ReplyWait wait = ReplyWait::Long);

// Up to `attempts` attempts, the next one at once after a failure; after a success the long
// wait once more. True on success, with this exchange's reply in ReplyFrame/ReplyValues even when
// another exchange ran inside that wait; on failure nothing is reported (the caller decides).
bool Exchange(uint8_t function, float reg, float countOrValue, int attempts,
              ReplyWait wait = ReplyWait::Long);

// A single-register read's value as the windows take it: reply bytes 4 and 5, unsigned.
uint16_t ReplyWord();
