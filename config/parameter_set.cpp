#include "config/parameter_set.h"

#include "config/file_commands.h"

std::array<QString, kParameterCount> IndexList;
std::array<float, kParameterCount> WorkingSet{};
std::array<float, kParameterCount> FactorySet{};
int16_t SaveCounter = 1;

void ResetParameterSetState() {
    SaveCounter = 1;
    IndexList = {"0", "1", "6", "7", "8", "31", "32", "33", "34", "14", "15", "18", "19", "255"};
    WorkingSet.fill(0);
    FactorySet.fill(0);
    ResetFileCommandState();
}
