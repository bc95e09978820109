/*
 * Moves a database transfer client's flags, connection name, user, password and batch policy
 * between its record and the account page's fields, and refuses the page while the name is empty.
 */
#include "acctforms/dbc_account_form.h"

#include <algorithm>

#include "acctforms/gbk_field.h"
#include "concore/console_helpers.h"
#include "qvmemory/fields.h"

// Index 0 is direction 0 and index 1 is any upload direction, matching how FromRecord folds the
// value.
const char* const CDBCAccountForm::kDirections[kDirectionCount] = {"Auto Download", "Auto Upload"};
const char* const CDBCAccountForm::kPolicies[kPolicyCount] = {"High speed", "Middle speed", "Low speed"};

void CDBCAccountForm::FromRecord(const tagAccountDBTrans& r) {
  disabled = r.disabled != 0;
  direction = r.direction != 0 ? 1 : 0;  // the worker uploads for any non-zero direction
  allTables = r.alltables != 0;
  password = qvm::GetField(r.srvconn.password);
  name = qvm::GetField(r.srvconn.name);
  user = qvm::GetField(r.srvconn.user);
  // A batch value beyond the last policy shows as the last one, "Low speed".
  policy = std::min<int>(r.batch, kPolicyCount - 1);
  modified = r.modified;
}

// Only an empty name refuses the page, returning the name control so focus can go there; any other
// state returns 0.
int CDBCAccountForm::RefusedControl() const { return name.empty() ? kNameControl : 0; }

// `modified` is display-only and is not written back.
void CDBCAccountForm::ToRecord(tagAccountDBTrans* r) const {
  r->disabled = disabled ? 1 : 0;
  r->direction = static_cast<uint8_t>(direction);
  r->alltables = allTables ? 1 : 0;
  r->batch = static_cast<uint8_t>(policy);
  acctforms::SetGbk(r->srvconn.password, password);
  acctforms::SetGbk(r->srvconn.name, name);
  acctforms::SetGbk(r->srvconn.user, user);
}

std::string CDBCAccountForm::ModifiedText() const { return ListTimeText(modified); }
