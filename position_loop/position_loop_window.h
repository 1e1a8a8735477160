#pragma once
// Drive > Position Loop: shows the position loop tuning window, loading it first if needed.
void ShowPositionLoopWindow();
