/*
 * Maps a file-client account record onto the values of its first page and back, with the built-in
 * list texts for endpoint, transfer mode and FTP mode. FromRecord clamps the list indexes and
 * turns the flags into 0 or 1. ToRecord writes only these fields into the record in place.
 */
#include "acctforms/flc_account_form.h"

#include "acctforms/gbk_field.h"
#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

const char* const CFLCAccountForm::kEndpoints[kEndpointCount] = {
    "QOR CLient Connection Type", "Local FILE Transfer Type", "FTP Client Connection Type"};
const char* const CFLCAccountForm::kModes[kModeCount] = {"MIRROR DOWNLOAD", "DIFFERENT DOWNLOAD", "MIRROR UPLOAD",
                                                         "DIFFERENT UPLOAD"};
const char* const CFLCAccountForm::kFtpModes[kFtpModeCount] = {"passive mode", "port mode"};

void CFLCAccountForm::FromRecord(const tagAccountFLTrans& r) {
  disabled = r.disabled != 0;
  // Values past the lists show as their last entry, as the account list does.
  endpoint = r.endpoint < kEndpointCount ? r.endpoint : kEndpointCount - 1;
  // The same clamp applies here: a stored mode of 9 shows as index 3, different upload.
  mode = r.mode < kModeCount ? r.mode : kModeCount - 1;
  // The FTP client takes only 1 as port mode.
  ftpMode = r.ftptype == 1 ? 1 : 0;
  name = qvm::GetField(r.connection.name);
  user = qvm::GetField(r.connection.user);
  password = qvm::GetField(r.connection.password);
  modified = r.modified;
}

// An empty name refuses the save at control 1074, the name edit; any name lets the page be stored.
int CFLCAccountForm::RefusedControl() const { return name.empty() ? kNameControl : 0; }

void CFLCAccountForm::ToRecord(tagAccountFLTrans* r) const {
  // A boolean is stored back as 0 or 1, whatever non-zero value it was read from.
  r->disabled = disabled ? 1 : 0;
  r->endpoint = static_cast<uint8_t>(endpoint);
  r->mode = static_cast<uint8_t>(mode);
  r->ftptype = static_cast<uint8_t>(ftpMode);
  acctforms::SetGbk(r->connection.password, password);
  acctforms::SetGbk(r->connection.name, name);
  acctforms::SetGbk(r->connection.user, user);
}

// ListTimeText formats the stored modified value for the page's date label.
std::string CFLCAccountForm::ModifiedText() const { return ListTimeText(modified); }
