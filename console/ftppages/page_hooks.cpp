/*
 * Holds the single process-wide hook table, created on first call.
 */
#include "ftppages/page_hooks.h"

FtpPageHooks& FtpHooks() {
  static FtpPageHooks hooks;
  return hooks;
}
