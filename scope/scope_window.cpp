#include "scope/scope_window.h"

// The window comes with its own work; until then its command opens nothing.
void ShowScopeWindow() {}
