// The key by which the web relay proves itself in 2040: 32 random bytes in the
// install folder's config/relay.key, made by the daemon on its first start,
// readable by the daemon's user and the group of [network] relay_group alone.
#pragma once
#include <string>

// Makes or reads the key (setting the file's group and mode again). False with
// the reason: until a later load succeeds, no relay is taken.
bool QVDLoadRelayKey(std::string* why);
