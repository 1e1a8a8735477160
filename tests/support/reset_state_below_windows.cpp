// The state of the layers a test below the windows links: the windows' own state is not in it.
#include "config/parameter_set.h"
#include "link/protocol.h"
#include "shell/shared_state.h"
#include "tests/support/test_drive.h"

void ResetTestedState() {
    ResetSharedState();
    ResetParameterSetState();
    ProgramLink().Reset();
}
