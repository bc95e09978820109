/*
 * Puts language table texts on Qt widgets. Each key is built by Key from a prefix and a running
 * number. Find returns null for a missing key, while Lookup returns an empty text. ShownText turns
 * the GBK result into UTF-8. A window's declared control table lives as a hidden child object, so
 * a later ApplyDialog without a list can still find it. Menus recurse, and each item's key becomes
 * its submenu's prefix.
 */
#include "conwidgets/lang_apply.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <cstdio>

#include "concore/lang_table.h"
#include "concore/text_boundary.h"
#include "conwidgets/menu_res.h"
#include "conwidgets/report_list.h"
#include "conwidgets/res_icons.h"

namespace {

// The control table a window declared, kept with the window.
class LangControlTable : public QObject {
 public:
  // As a child of its window, the table is deleted with it; the object name is how
  // SetDialogControls and DeclaredControls find it among the direct children.
  explicit LangControlTable(QObject* owner) : QObject(owner) { setObjectName(kName); }
  static constexpr const char* kName = "qv_lang_controls";
  struct Row {
    // A control deleted after declaration reads back as null; its row still counts, so the
    // controls after it keep their numbers.
    QPointer<QWidget> widget;
    int id;
  };
  std::vector<Row> rows;
};

// Both numbers are always passed; a one-number format ignores the second. For example, Key("",
// "item%d%02d", 3, 7) gives "item307", and Key("col", "%d", 2) gives "col2".
std::string Key(std::string_view prefix, const char* numberFormat, int a, int b = 0) {
  char digits[32];
  std::snprintf(digits, sizeof digits, numberFormat, a, b);
  return std::string(prefix) + digits;
}

const std::string* Find(std::string_view section, const std::string& key) {
  return LangTable().Find(section, key);
}

// A static text shows '&' as the mnemonic mark only where it has a buddy;
// elsewhere the mark is dropped and "&&" stands for '&', as the files write it.
QString LabelText(QLabel* label, const QString& text) {
  // Two cases: "&Name" becomes "Name", and "Save && Load" becomes "Save & Load".
  if (label->buddy()) return text;
  QString out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out += u'&';
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

// Edits, lists and other controls without a caption keep their text.
void SetControlText(QWidget* w, const QString& text) {
  // Only buttons, labels and group boxes take a text; any other widget is left as it is even when
  // its key exists.
  if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    l->setText(LabelText(l, text));
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    g->setTitle(text);
  }
}

void ApplyComboItems(QComboBox* combo, int n, std::string_view section, std::string_view prefix) {
  const int selected = combo->currentIndex();
  // Combo 2 without a prefix looks up "item201", "item202" and so on. The loop stops at the first
  // missing key, and the items after it keep their own texts.
  for (int j = 1; j <= combo->count(); ++j) {
    const std::string* t =
        Find(section, prefix.empty() ? Key({}, "item%d%02d", n, j) : Key(prefix, "%d%02d", n, j));
    if (!t) break;
    combo->setItemText(j - 1, ShownText(*t));
  }
  // Without a selection (-1) the first item is chosen.
  if (combo->count() > 0) combo->setCurrentIndex(selected < 1 ? 0 : selected);
}

void ApplyControl(const LangControl& c, int n, std::string_view section, std::string_view prefix) {
  QWidget* w = c.widget;
  if (!w) return;
  // A combo box never takes "item%d" as a caption of its own; only its items are looked up.
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    ApplyComboItems(combo, n, section, prefix);
    return;
  }
  // Control 5 looks up "item5", or "dlg5" with the prefix "dlg". The cached OK or Cancel text is
  // used only when that key is missing.
  const std::string* t = Find(section, prefix.empty() ? Key({}, "item%d", n) : Key(prefix, "%d", n));
  if (t) {
    SetControlText(w, ShownText(*t));
  } else if (c.id == kLangIdOk) {
    SetControlText(w, ShownText(LangCached().ok));
  } else if (c.id == kLangIdCancel) {
    SetControlText(w, ShownText(LangCached().cancel));
  }
}

LangControls DeclaredControls(QWidget* window) {
  LangControls out;
  // A declared table wins even when it is empty. Otherwise the rows are the direct child widgets
  // in creation order, all with id 0, so none gets a cached fallback.
  if (auto* table = window->findChild<LangControlTable*>(LangControlTable::kName, Qt::FindDirectChildrenOnly)) {
    for (const auto& r : table->rows) out.emplace_back(r.widget.data(), r.id);
    return out;
  }
  for (QObject* o : window->children()) {
    // Child dialogs and other top-level windows are not numbered.
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) out.emplace_back(w);
  }
  return out;
}

// helpItems: 32772 is the help item of the context menus only; a program's
// menu bar may give that id to a command of its own.
void ApplyMenuActions(const QList<QAction*>& actions, std::string_view section, std::string_view prefix,
                      bool helpItems) {
  // Separators count as positions, so the keys follow the menu's layout. With the prefix "m1", the
  // third action is "m103" and the second item of its submenu is "m10302".
  int position = 0;
  for (QAction* a : actions) {
    const std::string key = Key(prefix, "%02d", ++position);
    // The help check comes before the lookup, so the cached text overrides any key for that item.
    if (helpItems && MenuCommand(a) == kMenuIdHelp) {
      a->setText(ShownText(LangCached().help));
    } else if (const std::string& t = LangTable().Lookup(section, key); !t.empty()) {
      a->setText(ShownText(t));
    }
    // The submenu uses this key as its prefix even when the item itself has no text.
    if (QMenu* sub = a->menu()) ApplyMenuActions(sub->actions(), section, key, helpItems);
  }
}

}  // namespace

QString ShownText(const std::string& gbk) { return QString::fromStdString(GbkToUtf8(gbk)); }

QString LangText(std::string_view section, std::string_view key, const QString& fallback) {
  const std::string* t = LangTable().Find(section, key);
  return t ? ShownText(*t) : fallback;
}

void SetDialogControls(QWidget* window, const LangControls& controls) {
  auto* table = window->findChild<LangControlTable*>(LangControlTable::kName, Qt::FindDirectChildrenOnly);
  if (!table) table = new LangControlTable(window);
  // Clearing the old rows lets a repeated call replace the table rather than extend it.
  table->rows.clear();
  for (const LangControl& c : controls) table->rows.push_back({c.widget, c.id});
}

void ApplyDialog(QWidget* window, std::string_view section, int iconId, std::string_view prefix) {
  ApplyDialog(window, DeclaredControls(window), section, iconId, prefix);
}

void ApplyDialog(QWidget* window, const LangControls& controls, std::string_view section, int iconId,
                 std::string_view prefix) {
  int n = 0;
  // The number advances for every row, null widgets included.
  for (const LangControl& c : controls) ApplyControl(c, ++n, section, prefix);
  // A title present but empty still replaces the caption; a missing one keeps it.
  if (const std::string* title = LangTable().Find(section, "title")) window->setWindowTitle(ShownText(*title));
  if (iconId != 0) window->setWindowIcon(LoadResIcon(iconId));
  window->update();
}

void ApplyMenu(QMenu* menu, std::string_view section, std::string_view prefix) {
  ApplyMenuActions(menu->actions(), section, prefix, true);
}

void ApplyMenu(QMenuBar* bar, std::string_view section, std::string_view prefix) {
  ApplyMenuActions(bar->actions(), section, prefix, false);
}

void FillCombo(QComboBox* combo, int count, std::string_view section, std::string_view prefix,
               int defaultSelection) {
  // The selection is read before clear() drops it. With count 3, a previous index of 4 gives way
  // to defaultSelection.
  const int selected = combo->currentIndex();
  combo->clear();
  // Lookup yields an empty text for a missing key, so the combo always ends with count items.
  for (int i = 1; i <= count; ++i) combo->addItem(ShownText(LangTable().Lookup(section, Key(prefix, "%d", i))));
  combo->setCurrentIndex(selected >= 0 && selected < count ? selected : defaultSelection);
}

void ApplyTabTexts(QTabWidget* tabs, std::string_view section, std::string_view prefix) {
  ApplyTabTexts(tabs->tabBar(), section, prefix);
}

void ApplyTabTexts(QTabBar* tabs, std::string_view section, std::string_view prefix) {
  for (int i = 0; i < tabs->count(); ++i) {
    // Tab 0 takes the key prefix + "1".
    if (const std::string* t = Find(section, Key(prefix, "%d", i + 1))) tabs->setTabText(i, ShownText(*t));
  }
}

void ApplyColumnTexts(CReportListCtrl* list, std::string_view section, std::string_view prefix) {
  for (int i = 0; i < list->GetColumnCount(); ++i) {
    // The GBK text goes to SetColumnText as it is, without ShownText.
    if (const std::string* t = Find(section, Key(prefix, "%d", i + 1))) list->SetColumnText(i, *t);
  }
}

void ApplyColumnText(CReportListCtrl* list, int column, std::string_view section, std::string_view key) {
  if (const std::string* t = LangTable().Find(section, key)) list->SetColumnText(column, *t);
}
