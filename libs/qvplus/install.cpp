/*
 * Sets the library's global install path: the install folder, converted to the system's text and
 * reshaped, goes into MAIN_PATH, the process moves into that folder, and the error texts are
 * reset, then overridden from the language file when it can be read.
 */
#include "qvplus/install.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/install_path.h"
#include "qvfile/paths.h"
#include "qvmemory/fields.h"
#include "result_texts.h"

char MAIN_PATH[512] = {};

int QVPlusInitialize() {
  std::memset(MAIN_PATH, 0, sizeof(MAIN_PATH));
  const std::string& native = qvplat::InstallFolder();
  std::string gbk;
  if (!QVFSystemPath(native.c_str(), &gbk)) return 0;
  // Keep a leading pair of separators: a folder on a network path.
  std::string folder = QVFAlterPath(gbk, 1, '/', 0);
  // The >= keeps room for the terminating zero; on this refusal MAIN_PATH stays empty and the
  // working folder is unchanged.
  if (folder.size() >= sizeof(MAIN_PATH)) {
    std::fprintf(stderr, "qvplus: the install folder's path is longer than %zu bytes\n", sizeof(MAIN_PATH) - 1);
    return 0;
  }
  if (!qvplat::ChangeFolder(native.c_str())) return 0;
  qvm::SetField(MAIN_PATH, folder);

  qvplus::ResetErrorTexts();
  std::string language;
  // A missing or unreadable language file still returns 1, with the texts as ResetErrorTexts left
  // them.
  if (QVFReadWholeFile((folder + "language/qorrseng.lng").c_str(), &language)) qvplus::ApplyErrorTexts(language);
  return 1;
}
