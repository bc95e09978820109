// Facts about this machine that a logon carries, and the machine reboot.
#pragma once
#include <cstddef>

// Hardware addresses of up to 8 Ethernet adapters (6 bytes, not all zero), in
// the system's adapter order; returns how many.
int QVPGetNetcard(unsigned char (&out)[8][6]);

// "LINUX<major>.<minor>.<patch>" of the kernel, or "LINUX" when it cannot be read.
void QVPGetOSVersion(char* out, size_t size);

// Runs the reboot command of setting [system] reboot_command (default
// "shutdown -r +1"), with the message as its last argument when there is one.
// 1 when the command accepted the request (exit code 0).
int QVPSystemReboot(const char* message);

// Appends text to MAIN_PATH "exit.log" (emptied first when truncate is non-zero;
// otherwise the file must exist). 1 on success.
int WriteExitMessage(int truncate, const char* text);
