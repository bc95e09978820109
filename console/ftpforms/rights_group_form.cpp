/*
 * Maps a rights word onto check boxes and back; "All Access" follows the boxes, and a fully
 * checked group saves as 0xFFFFFFFF.
 */
#include "ftpforms/rights_group_form.h"

void RightsGroupForm::FromRecord(uint32_t word) {
  for (size_t i = 0; i < boxes.size(); ++i) checked[i] = (word & boxes[i].bit) != 0;
  all = AllChecked();
}

uint32_t RightsGroupForm::ToRecord() const {
  if (AllChecked()) return 0xFFFFFFFFu;
  uint32_t word = 0;
  for (size_t i = 0; i < boxes.size(); ++i)
    if (checked[i]) word |= boxes[i].bit;
  return word;
}

void RightsGroupForm::ClickAll(bool state) {
  all = state;
  checked.assign(boxes.size(), state);
}

void RightsGroupForm::ClickBox(size_t index, bool state) {
  if (index < checked.size()) checked[index] = state;
  all = AllChecked();
}

bool RightsGroupForm::AllChecked() const {
  for (bool c : checked)
    if (!c) return false;
  // A group with no boxes never counts as all checked, so its ToRecord gives 0 rather than
  // 0xFFFFFFFF.
  return !checked.empty();
}
