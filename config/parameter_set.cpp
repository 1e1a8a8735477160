/*
 * The one shared set is built on first use with empty index texts; Reset fills in the register
 * numbers.
 */
#include "config/parameter_set.h"

#include "config/file_commands.h"

ParameterSet& Parameters() {
    static ParameterSet set;
    return set;
}

void ParameterSet::Reset() {
    SaveCounter = 1;
    IndexList = {"0", "1", "6", "7", "8", "31", "32", "33", "34", "14", "15", "18", "19", "255"};
    WorkingSet.fill(0);
    FactorySet.fill(0);
    CommonDialog1 = {};
    SaveMode = 0;
    ResetFileCommandState();
}
