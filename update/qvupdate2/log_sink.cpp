/*
 * Report forwards each line to the sink set by SetLogSink; a null sink restores the standard-error
 * writer.
 */
#include "log_sink.h"

#include <cstdio>

#include "qvupdate2/update.h"

namespace qvupd {
namespace {

void ToStderr(const char* line) { std::fprintf(stderr, "qvupdate2: %s\n", line); }
LogSink g_sink = ToStderr;

}  // namespace

void SetLogSink(LogSink sink) { g_sink = sink ? sink : ToStderr; }
void Report(const std::string& line) { g_sink(line.c_str()); }

}  // namespace qvupd
