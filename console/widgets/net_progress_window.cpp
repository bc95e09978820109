/*
 * A small frameless tool window that stays on top and shows two centred lines while a network
 * request runs. It never takes the focus from the active window. Its background and border are
 * painted by hand. On destruction it unregisters itself from CDlgNetProgress, under that class's
 * lock, if it is still the registered instance.
 */
#include "conwidgets/net_progress_window.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

CDlgNetProgressWnd::CDlgNetProgressWnd(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
  // Together with the window flags and NoFocus, showing the window does not move the focus away
  // from the active window.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  // 180 x 48 dialog units at the usual 4 x 8 base of an 8-pixel font.
  QFontMetrics fm(font());
  int baseX = fm.averageCharWidth();
  int baseY = fm.height();
  // For example, an average character width of 7 and a height of 16 give 180*7/4 = 315 by 48*16/8
  // = 96 pixels.
  setFixedSize(180 * baseX / 4, 48 * baseY / 8);
  detail_ = new QLabel(this);
  operation_ = new QLabel(this);
  for (QLabel* l : {detail_, operation_}) {
    l->setAlignment(Qt::AlignCenter);
    // The labels are transparent so that paintEvent's fill shows through.
    l->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
  }
  auto* lay = new QVBoxLayout(this);
  // The detail line sits above the operation line.
  lay->addWidget(detail_);
  lay->addWidget(operation_);
}

CDlgNetProgressWnd::~CDlgNetProgressWnd() {
  // The check and the clearing happen under the shared lock, so the registration cannot change
  // between them.
  std::lock_guard<std::recursive_mutex> lock(CDlgNetProgress::Lock());
  if (CDlgNetProgress::Instance() == this) CDlgNetProgress::Register(nullptr);
}

void CDlgNetProgressWnd::SetLines(const std::string& operation, const std::string& detail) {
  operation_->setText(QString::fromStdString(operation));
  detail_->setText(QString::fromStdString(detail));
}

void CDlgNetProgressWnd::ShowCentred() {
  QScreen* screen = QGuiApplication::primaryScreen();
  // The window is centred on the primary screen, and left where it is if there is no screen.
  if (screen) move(screen->geometry().center() - rect().center());
  show();
  raise();
  // The request blocks right after: draw now, without running an event loop
  // (a timer would re-enter the connection).
  QCoreApplication::sendPostedEvents(this);
  // repaint draws synchronously, unlike update.
  repaint();
}

void CDlgNetProgressWnd::Hide() { hide(); }

QString CDlgNetProgressWnd::DetailText() const { return detail_->text(); }
QString CDlgNetProgressWnd::OperationText() const { return operation_->text(); }

void CDlgNetProgressWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(212, 222, 244));
  p.setPen(Qt::black);
  // The rectangle is shrunk by one pixel so the right and bottom border lines fall inside the
  // widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}
