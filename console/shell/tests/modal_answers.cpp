/*
 * Answers the modal windows a test opens by polling every 30 ms on a timer the answerer owns. Each
 * poll gives the active modal to the optional handler first; if the handler declines a message
 * box, its caption|text is recorded and the box gets OK, or a reject when it has no OK button.
 * Polling needs a running event loop, such as a nested exec().
 */
#include "modal_answers.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

ModalAnswers::ModalAnswers(Handler handler) : handler_(std::move(handler)) {
  auto* t = new QTimer;
  QObject::connect(t, &QTimer::timeout, [this] { Poll(); });
  t->start(30);
  timer_ = t;
}

ModalAnswers::~ModalAnswers() { delete timer_; }

void ModalAnswers::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return;
  if (handler_ && handler_(modal)) return;
  if (auto* box = qobject_cast<QMessageBox*>(modal)) {
    boxes_.push_back(box->windowTitle() + "|" + box->text());
    if (QAbstractButton* ok = box->button(QMessageBox::Ok))
      ok->click();
    else
      box->reject();
  }
}

std::string BoxTexts(const std::vector<QString>& boxes) {
  std::string all;
  // section('|', 1) drops everything up to the first '|', which is the caption.
  for (const QString& b : boxes) all += (all.empty() ? "" : " | ") + b.section('|', 1).toStdString();
  return all;
}

std::vector<QString> BoxesDuring(const std::function<void()>& action) {
  ModalAnswers answers;
  action();
  return answers.Boxes();
}
