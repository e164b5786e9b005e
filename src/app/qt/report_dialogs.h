#pragma once
// The Qt dialogs of the totals and the price chart. They only draw the view
// they are given (reports/ builds it); the one thing they do on their own is
// show and hide the chart's lines as the person ticks regions.
//
// Object names, for tests: "TotalsDialog" with the table "totalsTable";
// "PriceChartDialog" with the chart views "barChart" and "historyChart" and
// the region list "historyRegions".
#include "window/toolkit.h"

#include <QDialog>

class QChart;
class QListWidgetItem;

namespace qlm {

class TotalsDialog final : public QDialog {
 public:
  explicit TotalsDialog(const TotalsView& view, QWidget* parent = nullptr);
};

class PriceChartDialog final : public QDialog {
 public:
  explicit PriceChartDialog(const PriceChartView& view, QWidget* parent = nullptr);

 private:
  // Fits the line chart's axes to the lines shown.
  void FitHistoryAxes();

  QChart* historyChart_ = nullptr;
};

}  // namespace qlm
