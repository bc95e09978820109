// Connects the FTP pages' hooks to the console's rule list pages, file-mask
// dialog, remote folder dialog and random-password dialog.
// User-interface thread only.
#pragma once

class CConsoleConfig;

// config: where the random-password dialog keeps its choices; without one
// the random-password button stays without effect.
void InstallFtpPageDialogs(CConsoleConfig* config);
