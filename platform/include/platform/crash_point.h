// Named points at which a test can end the process as a kill -9 would, to show
// that what is on disk at that moment is enough for the next start. Inert
// unless the environment variable QV_TEST_CRASH_AT names the point.
// Thread-safe.
#pragma once

namespace qvplat {

// Ends the process at once with SIGKILL (no exit handlers, no flushing) when
// QV_TEST_CRASH_AT equals step; returns otherwise.
void CrashPoint(const char* step);

}  // namespace qvplat
