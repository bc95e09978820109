// The console application's start-up and About box decisions.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// True when an argument after the program's name is "-noupdate" in any case.
bool HasNoUpdateSwitch(const std::vector<std::string>& args);
// The pending package of kind in <folder>update/, or 0 (QVUPendingPackage).
long FindPendingUpdate(const std::string& folder, const char* kind);
// The build number the About box shows: the highest installed package number
// of any kind, at least 20080907.
long AboutBuildNumber(const std::string& folder);
// "<title> 3.02.%06d" with the build number's last six digits.
std::string AboutVersionText(const std::string& title, long build);
