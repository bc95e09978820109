// The transfer commands of the command table. Each takes the session and the
// command's argument (null when none) and sends every reply of the command.
#pragma once
#include <cstdint>

class IFtpSessionIO;

void FtpCmdPasv(IFtpSessionIO& session, const char* argument);  // PASV and P@SW
void FtpCmdRetr(IFtpSessionIO& session, const char* argument);
void FtpCmdStor(IFtpSessionIO& session, const char* argument);
void FtpCmdAppe(IFtpSessionIO& session, const char* argument);
void FtpCmdList(IFtpSessionIO& session, const char* argument);
void FtpCmdNlst(IFtpSessionIO& session, const char* argument);
// MLSD [folder]: FEAT's MLST line promises it; machine-readable lines of the
// folder (the current directory without an argument).
void FtpCmdMlsd(IFtpSessionIO& session, const char* argument);

// REST: the argument's leading decimal digits become the next transfer's
// offset, 64-bit (none give 0; more than fit give the largest offset, which
// the transfer then refuses); replies "350 Restarting at %lld.".
void FtpCmdRest(IFtpSessionIO& session, const char* argument);
int64_t FtpParseRestOffset(const char* argument);
