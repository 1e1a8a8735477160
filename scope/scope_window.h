#pragma once
// Tool > Scope: shows the scope window, loading it first if needed.
void ShowScopeWindow();
