// Groups of rights check boxes with an "All Access" box: the system-user
// rights pages (daemon, file service and client, database service and client)
// and the rights of one FTP domain. A fully checked group is stored with every
// bit set, so that rights added later are granted too. Thread-safe (plain values).
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

struct RightsBox {
  int id;  // the check box's control id
  uint32_t bit;
};

struct RightsGroupForm {
  std::vector<RightsBox> boxes;
  int allId = 0;
  std::vector<bool> checked;
  bool all = true;

  RightsGroupForm(std::vector<RightsBox> b, int allBox)
      : boxes(std::move(b)), allId(allBox), checked(boxes.size(), false) {}
  // Each box shows its bit; "All Access" when every box is checked.
  void FromRecord(uint32_t word);
  // The OR of the checked bits; 0xFFFFFFFF when every box is checked.
  uint32_t ToRecord() const;
  void ClickAll(bool state);
  void ClickBox(size_t index, bool state);
  bool AllChecked() const;
};

// The daemon node's rights (system info, system setting, access manage, log).
struct CPGQorUserAccessForm {
  RightsGroupForm group{{{1077, 0x01}, {1078, 0x04}, {1079, 0x08}, {1080, 0x10}}, 1123};
  void FromRecord(uint32_t word) { group.FromRecord(word); }
  uint32_t ToRecord() const { return group.ToRecord(); }
};

// Two groups of five boxes: a service's node (word 1) and its client's (word 2).
struct TwoRightsGroupsForm {
  RightsGroupForm groups[2];
  void FromRecord(uint32_t word1, uint32_t word2) {
    groups[0].FromRecord(word1);
    groups[1].FromRecord(word2);
  }
  void ToRecord(uint32_t* word1, uint32_t* word2) const {
    *word1 = groups[0].ToRecord();
    *word2 = groups[1].ToRecord();
  }
};

struct CPGRTFileForm : TwoRightsGroupsForm {
  CPGRTFileForm()
      : TwoRightsGroupsForm{{RightsGroupForm({{1086, 0x01}, {1087, 0x02}, {1088, 0x04}, {1089, 0x08}, {1150, 0x10}}, 1123),
                             RightsGroupForm({{1090, 0x01}, {1091, 0x02}, {1092, 0x04}, {1093, 0x08}, {1094, 0x10}}, 1124)}} {}
};

struct CPGRTdbForm : TwoRightsGroupsForm {
  CPGRTdbForm()
      : TwoRightsGroupsForm{{RightsGroupForm({{1102, 0x01}, {1103, 0x02}, {1104, 0x04}, {1105, 0x08}, {1110, 0x10}}, 1123),
                             RightsGroupForm({{1106, 0x01}, {1107, 0x02}, {1108, 0x04}, {1109, 0x08}, {1111, 0x10}}, 1124)}} {}
};

// The rights of one FTP domain (online info, user manage, group manage, log
// view, file info).
struct CDlgFtpDomainAccessForm {
  RightsGroupForm group{{{1081, 0x01}, {1082, 0x02}, {1083, 0x04}, {1084, 0x08}, {1085, 0x10}}, 1224};
  void FromRecord(uint32_t word) { group.FromRecord(word); }
  uint32_t ToRecord() const { return group.ToRecord(); }
};
