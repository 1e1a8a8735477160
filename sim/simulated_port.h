#pragma once
// The simulated drive behind a port of this process: what --simulate puts on COM1 and what the
// tests talk to. Reply bytes become waiting as the clock (real or virtual) reaches their time.
#include <memory>

#include "platform/serial_port.h"
#include "sim/sim_drive.h"

// The one simulated drive of the process; its registers outlive port openings.
SimDrive& SimulatedDrive();
// Replaces it with a fresh drive (tests).
void ResetSimulatedDrive();

std::unique_ptr<SerialBackend> MakeSimulatedPort();
