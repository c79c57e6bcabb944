// The floor of the generator's run, for the benchmark to compare it with.
#pragma once

// The platform calls a run must make on the template in the working directory,
// in the run's order, and nothing else. Always returns 0.
int velquafloor();
