#include "app/qt/report_dialogs.h"

#include "app/qt/header_icons.h"
#include "app/qt/layout_builder.h"
#include "history/history_types.h"
#include "reports/price_chart.h"
#include "support/region_table.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace qlm {
namespace {

QColor ToQColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

// The dots of the history lines, in pixels: Qt's default is hard to see alone.
constexpr qreal kPointSize = 9;
// Ticks asked of the amount axis before they are made nice numbers.
constexpr int kAmountTicks = 5;

QLabel* PlainLabel(std::string_view text) {
  auto* label = new QLabel(ToQString(text));
  label->setTextFormat(Qt::PlainText);  // game names come from the catalogue
  label->setWordWrap(true);
  return label;
}

QDialogButtonBox* CloseButtons(QDialog& dialog) {
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  // The window's own language, whether or not Qt's translations are there.
  buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("关闭"));
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

}  // namespace

TotalsDialog::TotalsDialog(const TotalsView& view, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TotalsDialog"));
  setWindowTitle(ToQString(view.title));

  auto* table = new QTableWidget(static_cast<int>(view.rows.size()), 3);
  table->setObjectName(QStringLiteral("totalsTable"));
  table->setHorizontalHeaderLabels({QStringLiteral("区域"), QStringLiteral("合计 (人民币)"), QStringLiteral("缺少价格的游戏")});
  table->verticalHeader()->setVisible(false);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionBehavior(QAbstractItemView::SelectRows);
  table->setWordWrap(true);
  for (std::size_t i = 0; i < view.rows.size(); ++i) {
    const TotalsRow& row = view.rows[i];
    const int r = static_cast<int>(i);
    table->setItem(r, 0, new QTableWidgetItem(RegionFlagIcon(row.regionIndex), ToQString(row.region)));
    auto* total = new QTableWidgetItem(ToQString(row.total));
    total->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    table->setItem(r, 1, total);
    QStringList missing;
    for (const std::string& name : row.missing) missing << ToQString(name);
    auto* names = new QTableWidgetItem(missing.join(QStringLiteral("、")));
    names->setToolTip(missing.join(QLatin1Char('\n')));
    table->setItem(r, 2, names);
  }
  table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  table->horizontalHeader()->setStretchLastSection(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(view.summary));
  layout->addWidget(table, 1);
  layout->addWidget(CloseButtons(*this));
  resize(640, 640);
}

PriceChartDialog::PriceChartDialog(const PriceChartView& view, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("PriceChartDialog"));
  setWindowTitle(ToQString(view.title));

  // The bars: one stacked set per colour, so that each bar takes the colour
  // of the set holding its value (the others hold 0 there).
  auto* bars = new QChart;
  bars->setTitle(ToQString(view.barsTitle));
  bars->legend()->hide();
  auto* barSeries = new QStackedBarSeries;
  std::vector<std::pair<Rgb, QBarSet*>> sets;
  QStringList categories;
  for (const ChartBar& bar : view.bars) {
    auto found = std::find_if(sets.begin(), sets.end(), [&](const auto& set) { return set.first == bar.colour; });
    if (found == sets.end()) {
      auto* set = new QBarSet(QString());
      set->setColor(ToQColor(bar.colour));
      set->setBorderColor(ToQColor(bar.colour));
      sets.emplace_back(bar.colour, set);
      found = sets.end() - 1;
    }
    categories << ToQString(bar.label);
  }
  for (const auto& [colour, set] : sets) {
    for (const ChartBar& bar : view.bars) set->append(bar.colour == colour ? bar.value : 0.0);
    barSeries->append(set);
  }
  bars->addSeries(barSeries);
  auto* categoryAxis = new QBarCategoryAxis;
  categoryAxis->append(categories);
  categoryAxis->setLabelsAngle(-90);  // 24 titles side by side: upright they would be cut
  bars->addAxis(categoryAxis, Qt::AlignBottom);
  barSeries->attachAxis(categoryAxis);
  auto* amountAxis = new QValueAxis;
  double highest = 0;
  for (const ChartBar& bar : view.bars) highest = std::max(highest, bar.value);
  amountAxis->setRange(0, highest > 0 ? highest * 1.1 : 1);
  amountAxis->applyNiceNumbers();
  amountAxis->setLabelFormat(QStringLiteral("%.0f"));
  bars->addAxis(amountAxis, Qt::AlignLeft);
  barSeries->attachAxis(amountAxis);
  auto* barView = new QChartView(bars);
  barView->setObjectName(QStringLiteral("barChart"));
  barView->setRenderHint(QPainter::Antialiasing);
  barView->setMinimumHeight(300);

  // The lines.
  historyChart_ = new QChart;
  historyChart_->setTitle(ToQString(view.linesTitle));
  // Labels at round times of a step that fits the span shown (FitHistoryAxes).
  timeAxis_ = new QCategoryAxis;
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  historyChart_->addAxis(timeAxis_, Qt::AlignBottom);
  lineAmountAxis_ = new QValueAxis;
  // Round ticks (FitHistoryAxes makes them nice numbers): no trailing zeros.
  lineAmountAxis_->setLabelFormat(QStringLiteral("%g"));
  historyChart_->addAxis(lineAmountAxis_, Qt::AlignLeft);
  series_ = view.series;
  auto* regions = new QListWidget;
  regions->setObjectName(QStringLiteral("historyRegions"));
  regions->setMaximumWidth(150);
  for (const ChartSeries& line : view.series) {
    auto* series = new QLineSeries;
    series->setName(ToQString(line.label));
    // The region's own colour, so no two lines (nor their legend entries)
    // look alike; Qt's theme would repeat its few colours.
    series->setColor(ToQColor(line.colour));
    // Every observation a dot big enough to see: a region observed once has
    // no line to show it.
    series->setPointsVisible(true);
    series->setMarkerSize(kPointSize);
    for (const ChartPoint& point : line.points) {
      series->append(static_cast<double>(point.timeUtc) * 1000.0, point.value);
    }
    historyChart_->addSeries(series);
    series->attachAxis(timeAxis_);
    series->attachAxis(lineAmountAxis_);
    series->setVisible(line.shown);
    lines_.push_back(series);
    auto* item = new QListWidgetItem(RegionFlagIcon(line.regionIndex), ToQString(line.label), regions);
    item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    item->setCheckState(line.shown ? Qt::Checked : Qt::Unchecked);
    item->setData(Qt::UserRole, QVariant::fromValue(static_cast<void*>(series)));
  }
  QObject::connect(regions, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    auto* series = static_cast<QLineSeries*>(item->data(Qt::UserRole).value<void*>());
    if (series == nullptr) return;
    series->setVisible(item->checkState() == Qt::Checked);
    FitHistoryAxes();
  });
  FitHistoryAxes();
  auto* lineView = new QChartView(historyChart_);
  lineView->setObjectName(QStringLiteral("historyChart"));
  lineView->setRenderHint(QPainter::Antialiasing);
  lineView->setMinimumHeight(260);

  auto* lines = new QHBoxLayout;
  lines->addWidget(lineView, 1);
  lines->addWidget(regions);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(view.gameName));
  layout->addWidget(barView, 3);
  layout->addLayout(lines, 2);
  if (!view.linesNote.empty()) layout->addWidget(PlainLabel(view.linesNote));
  layout->addWidget(CloseButtons(*this));
  resize(960, 760);
}

void PriceChartDialog::FitHistoryAxes() {
  std::vector<bool> shown;
  shown.reserve(lines_.size());
  double low = std::numeric_limits<double>::max();
  double high = std::numeric_limits<double>::lowest();
  for (QLineSeries* series : lines_) {
    shown.push_back(series->isVisible());
    if (!series->isVisible()) continue;
    for (const QPointF& point : series->points()) {
      low = std::min(low, point.y());
      high = std::max(high, point.y());
    }
  }
  const ChartTimeAxis time = HistoryTimeAxis(series_, shown, NowUtc());
  // Rebuilt whole: a category axis keeps every label it was given.
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  constexpr double kMs = 1000.0;
  // The first label stands on the axis' start: its category ends there.
  timeAxis_->setStartValue(static_cast<double>(time.firstUtc) * kMs - 1);
  for (const ChartTimeTick& tick : time.ticks) timeAxis_->append(ToQString(tick.label), static_cast<double>(tick.timeUtc) * kMs);
  timeAxis_->setRange(static_cast<double>(time.firstUtc) * kMs, static_cast<double>(time.lastUtc) * kMs);

  if (low > high) {  // nothing shown
    low = 0;
    high = 1;
  }
  // A single amount still needs a range to draw in.
  const double margin = high > low ? (high - low) * 0.1 : std::max(1.0, high * 0.1);
  lineAmountAxis_->setTickCount(kAmountTicks);
  lineAmountAxis_->setRange(std::max(0.0, low - margin), high + margin);
  // Ticks on round numbers (0, 50, 100, ...), the range widened to them.
  lineAmountAxis_->applyNiceNumbers();
}

}  // namespace qlm
