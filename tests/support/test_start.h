// The start-up every test program and benchmark makes.
#pragma once

// A cache folder and settings key of this program's own (so that programs can
// run side by side), then what the program itself does at its start: the
// instance handle, the common controls and COM.
void StartTestProgram();
