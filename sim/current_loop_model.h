#pragma once
// The current step test: a step of the amplitude in register 4 through the drive's current
// controller, sampled 200 times into registers 5..204.
//
// Behind it sits one motor winding at standstill (resistance and inductance, no back EMF while
// the rotor stands) fed by the drive's PI current controller: Kp from register 0, Ki from
// register 1, the output voltage limited by the bus. The controller runs at 8 kHz on a filtered
// current measurement and its output takes effect one period later, as on a real drive, so gains
// that are too high ring and, higher still, oscillate until the over-current trip cuts the bridge.
// Every one of those numbers is a `Winding` that can be changed.
#include <cstdint>
#include <vector>

#include "sim/winding.h"

class DriveState;

// What one step test gives.
struct CurrentStepResult {
    std::vector<int16_t> samples;  // measured current, 1024 counts per ampere
    bool overCurrent = false;      // the trip cut the bridge during the test
};

// Runs one step from a winding at rest: the default winding, or `winding` with the noise of
// stream `noiseStream` (each step of a drive draws a fresh stream, reproducibly).
CurrentStepResult SimulateCurrentStep(uint16_t kp, uint16_t ki, int16_t stepCounts,
                                      int samples = 200);
CurrentStepResult SimulateCurrentStep(const Winding& winding, uint16_t kp, uint16_t ki,
                                      int16_t stepCounts, int samples = 200,
                                      uint32_t noiseStream = 0);

class CurrentLoopModel {
  public:
    // Register 2 written: 1 runs a step, 0 ends step test mode.
    void Command(uint16_t value, DriveState& drive);
    // The 200 samples of the last step, signed counts (1024 per ampere) as register words.
    std::vector<uint16_t> Samples() const;
    void SetWinding(const Winding& winding) { winding_ = winding; }
    const Winding& winding() const { return winding_; }

  private:
    Winding winding_;
    uint32_t steps_ = 0;
    std::vector<uint16_t> samples_ = std::vector<uint16_t>(200, 0);
};
