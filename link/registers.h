#pragma once
// The drive's registers. Some numbers mean one thing as a single register and another as the
// start of a block: 16 is the error history (10 registers) yet 18 and 19 alone are the following
// error limit and the encoder resolution; 5 starts the 200 step samples yet 6, 7, 8 are the
// position gains; 20 starts the 600-sample trace block yet 21..28 are pulser and trace settings.
#include <cstdint>

namespace Reg {
inline constexpr uint16_t CurrentKp = 0;
inline constexpr uint16_t CurrentKi = 1;
inline constexpr uint16_t CurrentStepTest = 2;       // 1 starts a step, 0 ends step test mode
inline constexpr uint16_t CurrentStepAmplitude = 4;  // counts, 1024 per ampere
inline constexpr uint16_t CurrentStepSamples = 5;    // block of 200
inline constexpr uint16_t CurrentStepSampleCount = 200;
inline constexpr uint16_t PositionKp = 6;
inline constexpr uint16_t PositionKi = 7;
inline constexpr uint16_t PositionKd = 8;
inline constexpr uint16_t PulserCommand = 9;  // 2 runs the test motion, 0 stops it
inline constexpr uint16_t StoreCommand = 12;  // 1 stores the parameters permanently
inline constexpr uint16_t GearNumerator = 14;
inline constexpr uint16_t GearDenominator = 15;
inline constexpr uint16_t ErrorHistory = 16;  // read: 10 records; write 0/1: clear current/all
inline constexpr uint16_t ErrorHistoryRecords = 10;
inline constexpr uint16_t TraceChannelSelect = 17;
inline constexpr uint16_t FollowingErrorLimit = 18;
inline constexpr uint16_t EncoderResolution = 19;
inline constexpr uint16_t TraceBlock = 20;  // write: arm a trace; read 600: the block
inline constexpr uint16_t TraceBlockLength = 600;
inline constexpr uint16_t PulserAcceleration = 21;
inline constexpr uint16_t PulserVelocity = 22;
inline constexpr uint16_t PulserDistanceHigh = 23;
inline constexpr uint16_t PulserDistanceLow = 24;
inline constexpr uint16_t PulserRepeat = 25;
inline constexpr uint16_t TraceTime = 26;  // 200 samples, one every value x 0.5 ms
inline constexpr uint16_t PulserDwell = 27;
inline constexpr uint16_t TraceStatus = 28;  // 1 when the armed trace is complete
inline constexpr uint16_t Hidden1 = 31;
inline constexpr uint16_t Hidden2 = 32;
inline constexpr uint16_t Hidden3 = 33;
inline constexpr uint16_t MotorPolePairs = 34;
inline constexpr uint16_t SignalSettings = 255;  // bit 0 CW/CCW, bit 1 falling edge, bit 2 logic
}  // namespace Reg

// The trace channels the tool selects: following error, measured velocity, measured current.
inline constexpr uint16_t TraceChannelMaskValue = 145;
