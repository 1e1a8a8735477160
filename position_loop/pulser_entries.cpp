#include "position_loop/pulser_entries.h"
