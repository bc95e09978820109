// The call a transfer client makes after every successful logon of one of its
// accounts to its peer: the account's direction, the four package version
// words of the logon reply and the account's connection record.
#pragma once
#include "qvrecords/conn_info.h"

using QVFoundPeer = void (*)(int direction, unsigned long* const versions, tagNetConnInfo* connection);
