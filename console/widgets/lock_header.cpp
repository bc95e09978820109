#include "conwidgets/lock_header.h"

CLockHeaderCtrl::CLockHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setHighlightSections(false);
}

void CLockHeaderCtrl::SetLock(bool lock) {
  locked_ = lock;
  // Fixed sections neither resize nor show the sizing cursor.
  setSectionResizeMode(lock ? QHeaderView::Fixed : QHeaderView::Interactive);
}
