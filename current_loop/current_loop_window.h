#pragma once
// Drive > Current Loop: shows the current loop tuning window, loading it first if needed.
void ShowCurrentLoopWindow();
