/*
 * Maps the file-client policy page onto its account record: local folder, start path, local system
 * logon, compare mode, speed policy and time difference. The time difference goes through the
 * picker helpers. TakePickedTime has to see the picker's value before ToRecord stores timeDiff.
 */
#include "acctforms/flc_policy_form.h"

#include <algorithm>

#include "acctforms/gbk_field.h"
#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

const char* const CPGFLCPolicyForm::kPolicies[kPolicyCount] = {"High speed", "Middle speed", "Low speed"};

void CPGFLCPolicyForm::FromRecord(const tagAccountFLTrans& r) {
  osPassword = qvm::GetField(r.lopasswd);
  osUser = qvm::GetField(r.louser);
  localFolder = qvm::GetField(r.homepath);
  startPath = qvm::GetField(r.startpath);
  // An empty start path is shown as the root "/", and ToRecord then stores it.
  if (startPath.empty()) startPath.push_back('/');
  noNewerUpdate = r.timerule != 0;
  // The file client keeps this byte without reading it; the page shows it.
  policy = std::min<int>(r.reserved, kPolicyCount - 1);
  timeDiff = r.tolerance;
}

PickerTime CPGFLCPolicyForm::ShownTime() const { return TimeToPicker(timeDiff, true); }

void CPGFLCPolicyForm::TakePickedTime(const PickerTime& picked) {
  // Comparing with what ShownTime gives, not with timeDiff, keeps a stored 90000 s (25 h), shown
  // with its hours cut to 23, unless the operator changes the picker.
  const PickerTime shown = ShownTime();
  if (picked.hour != shown.hour || picked.minute != shown.minute || picked.second != shown.second)
    timeDiff = PickerToTime(picked, true);
}

int CPGFLCPolicyForm::RefusedControl() const { return localFolder.empty() ? kLocalFolderControl : 0; }

void CPGFLCPolicyForm::ToRecord(tagAccountFLTrans* r) const {
  r->timerule = noNewerUpdate ? 1 : 0;
  r->tolerance = timeDiff;
  r->reserved = static_cast<uint8_t>(policy);
  acctforms::SetGbk(r->startpath, startPath);
  acctforms::SetGbk(r->homepath, localFolder);
  acctforms::SetGbk(r->louser, osUser);
  acctforms::SetGbk(r->lopasswd, osPassword);
}
