// The daemon's care of its staged files: the journal kept in the install
// folder, what an earlier run left removed at start, idle uploads dropped and
// unreachable leftovers tried again every minute.
#pragma once

class IQVLogCtrl;

// At start, before any service stages a file.
void QVDOpenStages(IQVLogCtrl& log);
// From the minute work.
void QVDStageMinute(IQVLogCtrl& log);
