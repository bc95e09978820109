// The remote folder picker's tree: the daemon's folders under "/", listed
// level by level with command 2003, every expansion listing the folder
// afresh. Names keep the GBK bytes the daemon sent, so the paths built from
// them go back to the daemon byte for byte. User-interface thread only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CSrvConnect;

class CDlgRemoteDirForm {
 public:
  struct Item {
    std::string name;  // GBK; "/" for the top item
    bool folder = true;
    int parent = -1;
    std::vector<int> children;
  };
  static constexpr int kTop = 0;

  // startPath: GBK, '\' or '/' separated; a leading separator is the root.
  CDlgRemoteDirForm(CSrvConnect* connection, std::string startPath, uint32_t listFiles);

  // Lists "/" under the top item, then opens the start path component by
  // component (matched case-sensitively), listing and selecting each; the
  // items opened are appended to *opened. False when no listing came: the
  // dialog then closes as cancelled.
  bool Open(std::vector<int>* opened = nullptr);
  // Replaces the folder's children with a fresh listing (none when it failed).
  void Expand(int item);
  void Select(int item);

  const Item& At(int item) const { return items_[static_cast<size_t>(item)]; }
  // "/", "/srv/", "/srv/data/" (GBK).
  std::string PathOf(int item) const;
  // The last selected item's path, else the start path as given (GBK).
  const std::string& PathText() const { return path_; }
  int Selected() const { return selected_; }
  // Listings asked so far (each expansion asks again).
  int Listings() const { return listings_; }

 private:
  bool Fill(int parent, const std::string& path);
  int FindChild(int parent, const std::string& name) const;
  CSrvConnect* connection_;
  std::string start_;
  uint32_t listFiles_;
  std::vector<Item> items_;
  std::string path_;
  int selected_ = -1;
  int listings_ = 0;
};
