#pragma once
// The Qt dialog of the watch list. It draws the view it is given and hands
// what a person does in it to `raise` as the toolkit's Watch* events: a
// target typed into a row, "移除" with the rows selected, "立即检查". It
// changes nothing by itself; the program answers with Show(view).
//
// Object names, for tests: "WatchListDialog" with the table "watchTable",
// the labels "watchSummary" and "watchStatus", and the buttons "watchCheck",
// "watchRemove" and "watchClose".
#include "window/toolkit.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;

namespace qlm {

class QtWatchListDialog final : public QDialog {
 public:
  // The offer id of a row sits in its name cell under this role.
  static constexpr int kOfferIdRole = Qt::UserRole + 1;
  // The region (1..24, 0 for none) of the cheapest region's cell.
  static constexpr int kRegionRole = Qt::UserRole + 2;

  QtWatchListDialog(const WatchListView& view, std::function<void(UiEvent event)> raise, QWidget* parent = nullptr);

  // Draws `view`, keeping the rows of the offers selected before selected
  // and the table where it was scrolled to.
  void Show(const WatchListView& view);

 private:
  void OnItemChanged(QTableWidgetItem* item);
  void OnRemove();

  std::function<void(UiEvent event)> raise_;
  QLabel* summary_ = nullptr;
  QLabel* status_ = nullptr;
  QTableWidget* table_ = nullptr;
  QPushButton* check_ = nullptr;
  QPushButton* remove_ = nullptr;
  bool filling_ = false;  // while Show writes the cells, their changes are no edits
};

}  // namespace qlm
