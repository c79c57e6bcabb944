// The generator's run: blank.bmp -> out.bmp with the hex grid drawn on it.
#pragma once

// The whole run in the working directory; returns the exit code (0 after "DONE!").
int velquarun();
