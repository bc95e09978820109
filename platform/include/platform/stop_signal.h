// SIGTERM and SIGINT as a stop request that a program's main loop waits for,
// instead of handlers running at arbitrary points. BlockStopSignals must run
// before the first thread starts, so that every thread inherits the mask and
// the signals stay pending until the main loop takes them.
#pragma once

namespace qvplat {

// Blocks SIGTERM and SIGINT in the calling thread (and the threads it starts
// later) and ignores SIGPIPE (sockets send with MSG_NOSIGNAL anyway).
void BlockStopSignals();

// Waits up to timeoutMs (0: only looks; negative: until one comes) for SIGTERM
// or SIGINT. The signal number taken, or 0 when none came.
int WaitStopSignal(int timeoutMs = -1);

}  // namespace qvplat
