/*
 * Loads and saves the main window's placement in the profile's "mainframe" section. Loading falls
 * back to the origin, the screen's size and maximized. Saving writes all five values and returns
 * whether the profile saved.
 */
#include "framecore/frame_placement.h"

#include "concore/console_config.h"

FramePlacement LoadFramePlacement(const IConsoleProfile& profile, int screenWidth, int screenHeight) {
  FramePlacement p;
  p.left = static_cast<int>(profile.GetInt("mainframe", "frameleft", 0));
  p.top = static_cast<int>(profile.GetInt("mainframe", "frametop", 0));
  p.width = static_cast<int>(profile.GetInt("mainframe", "framewidth", screenWidth));
  p.height = static_cast<int>(profile.GetInt("mainframe", "frameheight", screenHeight));
  // Only a stored 1 means maximized; any other value gives a normal window.
  p.maximized = profile.GetInt("mainframe", "framemax", 1) == 1;
  return p;
}

bool SaveFramePlacement(IConsoleProfile& profile, const FramePlacement& p) {
  profile.SetInt("mainframe", "framemax", p.maximized ? 1 : 0);
  profile.SetInt("mainframe", "frameleft", p.left);
  profile.SetInt("mainframe", "frametop", p.top);
  profile.SetInt("mainframe", "framewidth", p.width);
  profile.SetInt("mainframe", "frameheight", p.height);
  return profile.Save();
}
