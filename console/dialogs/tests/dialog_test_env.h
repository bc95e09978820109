// What the dialog tests share: the language loaded per test and a way to
// answer the next modal window (a message box or a nested dialog).
#pragma once
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "concore/lang_table.h"

// Runs act on the next modal window other than skip once it is up; the
// caller deletes the returned timer to stop waiting.
inline QTimer* OnNextModal(std::function<void(QWidget*)> act, QWidget* skip = nullptr) {
  auto* timer = new QTimer;
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, act, skip] {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || w == skip) return;
    timer->stop();
    timer->deleteLater();
    act(w);
  });
  timer->start();
  return timer;
}

inline bool LoadLanguage(const char* file) { return LangTable().Load(file, CONDLG_LANGUAGE_DIR); }
