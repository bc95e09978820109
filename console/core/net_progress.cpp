/*
 * Keeps one registered progress view and shows or hides it under a process-wide recursive mutex;
 * while no view is registered, every call does nothing. The text is looked up in the language
 * table by key and converted from GBK to UTF-8.
 */
#include "concore/net_progress.h"

#include "concore/lang_table.h"
#include "concore/text_boundary.h"

namespace {
NetProgressView* g_view = nullptr;
}

NetProgressView* CDlgNetProgress::Instance() { return g_view; }

void CDlgNetProgress::Register(NetProgressView* view) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  g_view = view;
}

std::recursive_mutex& CDlgNetProgress::Lock() {
  static std::recursive_mutex lock;
  return lock;
}

// Takes no lock of its own; Show calls it while already holding the recursive lock.
void CDlgNetProgress::SetText(const char* key, const std::string& detail) {
  if (!g_view) return;
  g_view->SetLines(GbkToUtf8(LangTable().Lookup("netio_msg", key ? key : "")), GbkToUtf8(detail));
}

void CDlgNetProgress::Show(const char* key, const std::string& detail) {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (!g_view) return;
  SetText(key, detail);
  g_view->ShowCentred();
}

void CDlgNetProgress::HideIt() {
  std::lock_guard<std::recursive_mutex> hold(Lock());
  if (g_view) g_view->Hide();
}
