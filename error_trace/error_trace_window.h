#pragma once
// Tool > Error Tracing: shows the error tracing window, loading it first if needed.
void ShowErrorTracingWindow();
