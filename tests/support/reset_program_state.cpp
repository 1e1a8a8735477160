// Tests with the windows put back every program-wide variable.
#include "shell/program_state.h"
#include "tests/support/test_drive.h"

void ResetTestedState() { ResetProgramState(); }
