// The page view used until a richer one is given: the title and the child
// list of the selected node (a double click selects the child in the tree).
#pragma once
#include <QWidget>

#include "conshell/page_view.h"

class QLabel;
class QListWidget;

class CNodeListView : public QWidget, public IPageView {
 public:
  explicit CNodeListView(QWidget* parent = nullptr);
  QWidget* Widget() override { return this; }
  void ShowNodePages(NodeKey item, int type, CSrvConnect* connection, uint32_t domainId, uint32_t accountId,
                     uint32_t rights) override;
  void SetTitle(const QString& text, bool framed) override;
  void AddChildRow(int index, const QString& text, int image, NodeKey item) override;
  void SelectPage(int) override {}
  int SelectedPage() const override { return 0; }
  void RefreshTexts() override {}
  void ForgetConnection(CSrvConnect* connection) override;

  QString Title() const;
  QListWidget* ChildList() const { return children_; }
  NodeKey ShownItem() const { return item_; }
  CSrvConnect* ShownConnection() const { return connection_; }

 private:
  QLabel* title_;
  QListWidget* children_;
  NodeKey item_ = 0;
  CSrvConnect* connection_ = nullptr;
};
