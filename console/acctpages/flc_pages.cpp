/*
 * Builds the file-client account's first two pages, the account page and the policy page, as grids
 * of labels and controls over CFLCAccountForm and CPGFLCPolicyForm. Each page fills its form from
 * the record when built and shows it. SaveData copies the form, takes every text field into the
 * copy and lets the form refuse it. Only when all of these pass does it replace form_ and write
 * the record, so a refusal leaves both untouched. Control maps the pages' dialog ids to widgets,
 * and SetLangText applies the language file's texts by section.
 */
#include "acctpages/flc_pages.h"

#include <QGridLayout>

#include "concore/lang_table.h"
#include "conwidgets/flat_button.h"
#include "conwidgets/lang_apply.h"
#include "conwidgets/res_icons.h"
#include "conwidgets/gbk_edit.h"
#include "condialogs/remote_dir_dialog.h"
#include "page_controls.h"

namespace {

using acctpages::AddRows;
using acctpages::Edit;
using acctpages::List;
using acctpages::Selected;

constexpr const char* kAccountSection = "sheet_flcuser";
constexpr const char* kAccountPrefix = "dlgitem";
constexpr const char* kPolicySection = "sheet_flcpolicy";

// The list's language entries replace the built-in ones only where the section has them.
void RefillFromLanguage(QComboBox* combo, int count, const char* section, const char* prefix) {
  // FillCombo runs only when the section has the prefix's first entry (for example srvtype1), so
  // without language entries the built-in list items stay.
  if (LangTable().Find(section, std::string(prefix) + "1")) FillCombo(combo, count, section, prefix, 0);
}

}  // namespace

CFLCAccount::CFLCAccount(tagAccountFLTrans* record, QWidget* parent) : CMyPage(parent), record_(record) {
  nameLabel_ = new QLabel(QStringLiteral("account"), this);
  // The number is the field's maximum length; the third argument is set only on the password
  // edits.
  name_ = Edit(this, 63);
  endpointLabel_ = new QLabel(QStringLiteral("connect type"), this);
  endpoint_ = List(this, CFLCAccountForm::kEndpoints, CFLCAccountForm::kEndpointCount);
  modeLabel_ = new QLabel(QStringLiteral("ctrl type"), this);
  mode_ = List(this, CFLCAccountForm::kModes, CFLCAccountForm::kModeCount);
  disabled_ = new QCheckBox(QStringLiteral("Account Disabled"), this);
  auto* userLabel = new QLabel(QStringLiteral("username"), this);
  user_ = Edit(this, 63);
  auto* passwordLabel = new QLabel(QStringLiteral("password"), this);
  password_ = Edit(this, 63, true);
  auto* ftpLabel = new QLabel(QStringLiteral("FTP mode"), this);
  ftpMode_ = List(this, CFLCAccountForm::kFtpModes, CFLCAccountForm::kFtpModeCount);
  auto* modifiedLabel = new QLabel(QStringLiteral("create date"), this);
  modified_ = new QLabel(this);

  auto* grid = new QGridLayout(this);
  int row = 0;
  // AddRows advances row past the pairs it places, so the stretch below takes the space under the
  // last row.
  AddRows(grid, &row,
          {{nameLabel_, name_}, {endpointLabel_, endpoint_}, {modeLabel_, mode_}, {userLabel, user_},
           {passwordLabel, password_}, {ftpLabel, ftpMode_}, {modifiedLabel, modified_}, {nullptr, disabled_}});
  grid->setRowStretch(row, 1);
  // As on the other pages, this order is the order of the language file's items; changing it
  // renumbers them.
  SetDialogControls(this, {nameLabel_, name_, endpointLabel_, endpoint_, modeLabel_, mode_, disabled_, userLabel,
                           user_, passwordLabel, password_, ftpLabel, ftpMode_, modifiedLabel});
  SetEmphasisControls({nameLabel_, endpointLabel_, modeLabel_});
  InitFromRecord();
  SetLangText();
}

void CFLCAccount::InitFromRecord() {
  // record_ is dereferenced here without a check, so this page must be built with a record.
  form_.FromRecord(*record_);
  Show();
}

void CFLCAccount::SetLangText() {
  // Items are looked up under the dlgitem prefix; the endpoint and mode lists are then refilled
  // from the srvtype and udtype entries when present.
  ApplyDialog(this, kAccountSection, 0, kAccountPrefix);
  RefillFromLanguage(endpoint_, CFLCAccountForm::kEndpointCount, kAccountSection, "srvtype");
  RefillFromLanguage(mode_, CFLCAccountForm::kModeCount, kAccountSection, "udtype");
}

void CFLCAccount::Show() {
  disabled_->setChecked(form_.disabled);
  endpoint_->setCurrentIndex(form_.endpoint);
  mode_->setCurrentIndex(form_.mode);
  password_->setText(ShownText(form_.password));
  name_->setText(ShownText(form_.name));
  user_->setText(ShownText(form_.user));
  modified_->setText(ShownText(form_.ModifiedText()));
  ftpMode_->setCurrentIndex(form_.ftpMode);
}

int CFLCAccount::SaveData() {
  // Works on a copy, so a refusal part way through leaves form_ and the record as they were.
  CFLCAccountForm taken = form_;
  if (!TakeGbkField(name_, &taken.name, kAccountSection) || !TakeGbkField(user_, &taken.user, kAccountSection) ||
      !TakeGbkField(password_, &taken.password, kAccountSection))
    return 0;
  // A non-zero RefusedControl means the form refuses the copy; per the header, the name is then
  // empty, so the focus goes there without a message.
  if (taken.RefusedControl() != 0) {
    name_->setFocus();
    return 0;
  }
  // Check boxes and lists cannot fail, so they are taken only after the texts pass.
  taken.disabled = disabled_->isChecked();
  taken.endpoint = Selected(endpoint_);
  taken.mode = Selected(mode_);
  taken.ftpMode = Selected(ftpMode_);
  form_ = taken;
  form_.ToRecord(record_);
  return 1;
}

// Ids not listed here, including those of the user, password, FTP mode and date labels, give null.
QWidget* CFLCAccount::Control(int id) const {
  switch (id) {
    case 1023: return nameLabel_;
    case 1074: return name_;
    case 1252: return endpointLabel_;
    case 1138: return endpoint_;
    case 1257: return modeLabel_;
    case 1137: return mode_;
    case 1139: return disabled_;
    case 1073: return user_;
    case 1075: return password_;
    case 1140: return ftpMode_;
    case 1078: return modified_;
  }
  return nullptr;
}

CPGFLCPolicy::CPGFLCPolicy(tagAccountFLTrans* record, QWidget* parent) : CMyPage(parent), record_(record) {
  localLabel_ = new QLabel(QStringLiteral("local path"), this);
  local_ = Edit(this, 199);
  browse_ = new CFlatButton(this);
  browse_->SetIcon(LoadResIcon(206), LoadResIcon(206));
  startLabel_ = new QLabel(QStringLiteral("path start"), this);
  start_ = Edit(this, 199);
  auto* userLabel = new QLabel(QStringLiteral("remote machine username"), this);
  user_ = Edit(this, 63);
  auto* passwordLabel = new QLabel(QStringLiteral("login password"), this);
  password_ = Edit(this, 63, true);
  auto* policyLabel = new QLabel(QStringLiteral("policy"), this);
  policy_ = List(this, CPGFLCPolicyForm::kPolicies, CPGFLCPolicyForm::kPolicyCount);
  auto* timeLabel = new QLabel(QStringLiteral("time diff"), this);
  // The current time shows only until Show sets the form's time.
  timeDiff_ = new QTimeEdit(QTime::currentTime(), this);
  timeDiff_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  noNewer_ = new QCheckBox(QStringLiteral("disable update newer file"), this);

  auto* grid = new QGridLayout(this);
  grid->addWidget(localLabel_, 0, 0);
  grid->addWidget(local_, 0, 1);
  grid->addWidget(browse_, 0, 2);
  int row = 1;
  AddRows(grid, &row,
          {{startLabel_, start_}, {userLabel, user_}, {passwordLabel, password_}, {policyLabel, policy_},
           {timeLabel, timeDiff_}, {nullptr, noNewer_}});
  grid->setRowStretch(row, 1);
  SetDialogControls(this, {localLabel_, local_, browse_, startLabel_, start_, userLabel, user_, passwordLabel,
                           password_, policyLabel, policy_, timeLabel, timeDiff_, noNewer_});
  SetEmphasisControls({localLabel_, startLabel_});
  connect(browse_, &QToolButton::clicked, this, &CPGFLCPolicy::OnBrowse);
  InitFromRecord();
  SetLangText();
}

void CPGFLCPolicy::InitFromRecord() {
  form_.FromRecord(*record_);
  Show();
}

// Unlike the account page, the policy list keeps its built-in items.
void CPGFLCPolicy::SetLangText() { ApplyDialog(this, kPolicySection); }

void CPGFLCPolicy::Show() {
  password_->setText(ShownText(form_.osPassword));
  user_->setText(ShownText(form_.osUser));
  local_->setText(ShownText(form_.localFolder));
  start_->setText(ShownText(form_.startPath));
  noNewer_->setChecked(form_.noNewerUpdate);
  policy_->setCurrentIndex(form_.policy);
  // ShownTime gives the stored difference as hours, minutes and seconds for the picker.
  const PickerTime shown = form_.ShownTime();
  timeDiff_->setTime(QTime(shown.hour, shown.minute, shown.second));
}

void CPGFLCPolicy::OnBrowse() {
  std::string folder;
  // The current text seeds the remote folder dialog; a text without a GBK form, or a cancelled
  // dialog, leaves the edit unchanged.
  if (TakeGbk(local_, &folder) && BrowseRemoteFolder(this, Connection(), &folder)) local_->setText(ShownText(folder));
}

int CPGFLCPolicy::SaveData() {
  CPGFLCPolicyForm taken = form_;
  if (!TakeGbkField(local_, &taken.localFolder, kPolicySection) ||
      !TakeGbkField(start_, &taken.startPath, kPolicySection) || !TakeGbkField(user_, &taken.osUser, kPolicySection) ||
      !TakeGbkField(password_, &taken.osPassword, kPolicySection))
    return 0;
  // Per the header, the local folder is then empty, so the focus goes there without a message.
  if (taken.RefusedControl() != 0) {
    local_->setFocus();
    return 0;
  }
  taken.noNewerUpdate = noNewer_->isChecked();
  taken.policy = Selected(policy_);
  const QTime t = timeDiff_->time();
  // TakePickedTime decides whether the picked time replaces the stored difference, so a day or
  // more survives an untouched picker.
  taken.TakePickedTime({t.hour(), t.minute(), t.second()});
  form_ = taken;
  form_.ToRecord(record_);
  return 1;
}

// The ids are per page: 1073 names the user edit here and on the account page.
QWidget* CPGFLCPolicy::Control(int id) const {
  switch (id) {
    case 1100: return localLabel_;
    case 1083: return local_;
    case 1084: return browse_;
    case 1264: return startLabel_;
    case 1076: return start_;
    case 1073: return user_;
    case 1007: return password_;
    case 1248: return policy_;
    case 1225: return timeDiff_;
    case 1226: return noNewer_;
  }
  return nullptr;
}
