// Stopping a foreground program with SIGTERM or SIGINT, handled as an ordinary
// wait on the main thread rather than in a signal handler.
#pragma once

namespace qvplat {

// Blocks SIGTERM and SIGINT in the calling thread. Call it first thing in main,
// before any thread starts, so every thread inherits the mask and the signals
// wait for WaitStopSignal instead of ending the process.
void BlockStopSignals();

// Waits for SIGTERM or SIGINT and returns its number.
int WaitStopSignal();

}  // namespace qvplat
