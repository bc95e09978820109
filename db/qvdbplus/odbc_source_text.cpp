/*
 * Builds the text that reaches an odbc.ini data source: DSN from the server field, UID and PWD
 * only when not empty, CHARSET always, each value brace-quoted.
 */
#include "odbc_source_text.h"

#include "provider_text.h"
#include "qvmemory/fields.h"

namespace qvdb {

std::string DataSourceText(const tagDBConnInfo& info, const std::string& charset) {
  std::string text = "DSN=" + QuoteOdbcValue(qvm::GetField(info.server)) + ";";
  const std::string user = qvm::GetField(info.user);
  const std::string password = qvm::GetField(info.password);
  if (!user.empty()) text += "UID=" + QuoteOdbcValue(user) + ";";
  if (!password.empty()) text += "PWD=" + QuoteOdbcValue(password) + ";";
  text += "CHARSET=" + QuoteOdbcValue(charset) + ";";
  return text;
}

}  // namespace qvdb
