// The main window's placement kept in the per-user profile (section "mainframe").
#pragma once

class IConsoleProfile;

struct FramePlacement {
  int left = 0, top = 0, width = 0, height = 0;
  bool maximized = true;
};

// Defaults: 0, 0, the screen's size, maximized.
FramePlacement LoadFramePlacement(const IConsoleProfile& profile, int screenWidth, int screenHeight);
bool SaveFramePlacement(IConsoleProfile& profile, const FramePlacement& placement);
