// SIGTERM and SIGINT as a stop request for programs that run in the
// foreground: the handler only raises a flag that the main loop polls.
#pragma once

namespace qvplat {

void InstallStopSignals();
bool StopSignalled();

}  // namespace qvplat
