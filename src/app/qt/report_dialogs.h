#pragma once
// The Qt dialogs of the totals and the price chart. They only draw the view
// they are given (reports/ builds it); the one thing they do on their own is
// show and hide the chart's lines as the person ticks regions.
//
// Object names, for tests: "TotalsDialog" with the table "totalsTable";
// "PriceChartDialog" with the chart views "barChart" and "historyChart" and
// the region list "historyRegions". The history chart's time axis is a
// QCategoryAxis (labels at the tick times, in milliseconds since 1970).
#include "window/toolkit.h"

#include <QDialog>

#include <vector>

class QCategoryAxis;
class QChart;
class QLineSeries;
class QListWidgetItem;
class QValueAxis;

namespace qlm {

class TotalsDialog final : public QDialog {
 public:
  explicit TotalsDialog(const TotalsView& view, QWidget* parent = nullptr);
};

class PriceChartDialog final : public QDialog {
 public:
  explicit PriceChartDialog(const PriceChartView& view, QWidget* parent = nullptr);

 private:
  // Fits the line chart's axes to the lines shown: the time axis as
  // HistoryTimeAxis lays it out, the amounts on round numbers.
  void FitHistoryAxes();

  QChart* historyChart_ = nullptr;
  QCategoryAxis* timeAxis_ = nullptr;
  QValueAxis* lineAmountAxis_ = nullptr;
  std::vector<ChartSeries> series_;      // as the view gave them
  std::vector<QLineSeries*> lines_;      // one per series, in that order
};

}  // namespace qlm
