// The thread base lives in the public header now; kept for the library's own sources.
#pragma once
#include "qvfile/worker_thread.h"
