// The right pane of the administration console as the frame and the server
// tree see it: the page view shows a node's pages or its child list. Tree
// nodes are named by NodeKey, a number the tree gives each node for the run
// and never reuses, so a removed node is never mistaken for another.
#pragma once
#include <QString>
#include <cstdint>
#include <functional>

class CSrvConnect;
class QWidget;

using NodeKey = uint64_t;  // 0: none

class IPageView {
 public:
  virtual ~IPageView() = default;
  virtual QWidget* Widget() = 0;
  // type -1 keeps the previous type and connection. rights: an FTP domain's
  // word from the domain list; the other node types follow the connection's
  // logon reply.
  virtual void ShowNodePages(NodeKey item, int type, CSrvConnect* connection, uint32_t domainId, uint32_t accountId,
                             uint32_t rights) = 0;
  // " [ %s ] " when framed.
  virtual void SetTitle(const QString& text, bool framed) = 0;
  // Index 0 empties the list first. text is UTF-8 for the display.
  virtual void AddChildRow(int index, const QString& text, int image, NodeKey item) = 0;
  // The page by tab position (history and start-up).
  virtual void SelectPage(int index) = 0;
  // The tab position shown, 0 when none (kept as the last page at exit).
  virtual int SelectedPage() const = 0;
  virtual void RefreshTexts() = 0;
  // A daemon's connection is about to be deleted: no page may keep it.
  virtual void ForgetConnection(CSrvConnect* connection) = 0;
};

using PageViewFactory = std::function<IPageView*(QWidget* parent)>;
