// '*' and '?' matching without regard to ASCII case. Internal to qvfile.
#pragma once

namespace qvfile {

bool MatchMask(const char* mask, const char* name);

}  // namespace qvfile
