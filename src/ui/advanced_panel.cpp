#include "ui/advanced_panel.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>
#include <utility>

#include "platform/desktop_windows.h"
#include "ui/bindings.h"
#include "ui/named.h"
#include "ui/sections/controls.h"

namespace qmrk::ui {

namespace {

constexpr int kThresholdDecimals = 2;
// The largest limit the folder's fields take.
constexpr int kMostShownLimit = 1000000;

// A line of text beside a field, saying what it means.
QLabel* hint_label(const QString& text, const QString& object_name, QWidget* parent) {
  return named(new QLabel(text, parent), object_name, text);
}

// A check box across the part's three columns, explained by its tooltip.
QCheckBox* add_check_row(QGridLayout& grid, int row, const QString& text,
                         const QString& object_name, const QString& tool_tip) {
  auto* check = named(new QCheckBox(text, grid.parentWidget()), object_name, text);
  if (!tool_tip.isEmpty()) check->setToolTip(tool_tip);
  grid.addWidget(check, row, 0, 1, 3);
  return check;
}

// A caption and, across the two columns beside it, an entry named by it, with a placeholder
// saying what it takes and a tooltip saying what it does.
QLineEdit* add_entry_row(QGridLayout& grid, int row, const QString& text,
                         const QString& object_name, const QString& placeholder,
                         const QString& tool_tip) {
  grid.addWidget(caption(text, grid.parentWidget()), row, 0);
  auto* entry = named(new QLineEdit(grid.parentWidget()), object_name, text);
  entry->setPlaceholderText(placeholder);
  entry->setToolTip(tool_tip);
  grid.addWidget(entry, row, 1, 1, 2);
  return entry;
}

// A command as a line that QProcess::splitCommand reads back into the same parts: a part with a
// blank or a quote, or an empty one, in double quotes, a quote inside as three.
QString command_text(const std::vector<std::string>& command) {
  QStringList parts;
  for (const std::string& part : command) {
    QString text = QString::fromStdString(part);
    if (text.isEmpty() || text.contains(QRegularExpression(QStringLiteral("[\\s\"]")))) {
      text = '"' + text.replace(QChar(u'"'), QStringLiteral("\"\"\"")) + '"';
    }
    parts << text;
  }
  return parts.join(' ');
}

std::vector<std::string> command_parts(const QString& line) {
  std::vector<std::string> command;
  for (const QString& part : QProcess::splitCommand(line)) command.push_back(part.toStdString());
  return command;
}

QString window_names_text(const std::vector<std::string>& names) {
  QStringList parts;
  for (const std::string& name : names) parts << QString::fromStdString(name);
  return parts.join(", ");
}

// Names separated by commas, without the blanks around them; empty ones left out.
std::vector<std::string> window_names(const QString& line) {
  std::vector<std::string> names;
  for (const QString& part : line.split(',')) {
    const QString name = part.trimmed();
    if (!name.isEmpty()) names.push_back(name.toStdString());
  }
  return names;
}

// An entry showing a list of texts as one line, read back into the list when the editing ends.
// A line that still reads as the list shows leaves it alone: a name with a comma in it, from a
// hand-edited file, stays one name.
void bind_list_entry(QLineEdit* entry, Observable<std::vector<std::string>>& list,
                     QString (*to_line)(const std::vector<std::string>&),
                     std::vector<std::string> (*from_line)(const QString&)) {
  QObject::connect(entry, &QLineEdit::editingFinished, entry, [entry, &list, to_line, from_line] {
    if (entry->text() == to_line(list.get())) return;
    std::vector<std::string> parts = from_line(entry->text());
    if (parts != list.get()) list.set(std::move(parts));
  });
  const auto show = [entry, to_line](const std::vector<std::string>& parts) {
    const QString text = to_line(parts);
    if (text != entry->text()) entry->setText(text);
  };
  follow<std::vector<std::string>>(entry, list, show);
  show(list.get());
}

QString slider_hint(int sensitivity) {
  // Only %1 is replaced; the last percent sign has no digit after it and stays in the text.
  return QString("of the area changed (the slider gives %1 %)")
      .arg(sensitivity_threshold_percent(sensitivity));
}

}  // namespace

AdvancedPanel::AdvancedPanel(QWidget* section) : QObject(section), options_(new QWidget(section)) {
  setObjectName("advanced_panel");
  options_->setObjectName("capture_options");
  auto* options = new QHBoxLayout(options_);
  options->setContentsMargins(0, 0, 0, 0);
  options->setSpacing(10);
  hide_check_ = named(new QCheckBox("Hide QMRK while capturing", options_),
                      "hide_while_capturing_check", "Hide QMRK while capturing");
  hide_check_->setToolTip(
      "Takes the window off the screen for the grab of a saved capture or a single shot when "
      "it covers the screenshot area");
  notify_check_ = named(new QCheckBox("Notify each capture", options_), "notify_each_capture_check",
                        "Notify each capture");
  notify_check_->setToolTip("A desktop notification for every saved file");
  toggle_ = named(new QToolButton(options_), "advanced_toggle", "Advanced");
  toggle_->setText("Advanced");
  toggle_->setCheckable(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  toggle_->setArrowType(Qt::RightArrow);
  toggle_->setAutoRaise(true);
  options->addWidget(hide_check_);
  options->addWidget(notify_check_);
  options->addWidget(toggle_);

  details_ = new QWidget(section);
  details_->setObjectName("advanced_details");
  auto* grid = new QGridLayout(details_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  grid->addWidget(caption("Pixel tolerance:", details_), 0, 0);
  tolerance_spin_ = named(new QSpinBox(details_), "pixel_tolerance_spin", "Pixel tolerance:");
  tolerance_spin_->setRange(0, kMaxPixelTolerance);
  grid->addWidget(tolerance_spin_, 0, 1);
  grid->addWidget(
      hint_label("grey levels a pixel may differ and still count as unchanged (default " +
                     QString::number(kDefaultPixelTolerance) + ")",
                 "pixel_tolerance_hint", details_),
      0, 2);
  own_threshold_check_ =
      named(new QCheckBox("Own threshold:", details_), "own_threshold_check", "Own threshold:");
  grid->addWidget(own_threshold_check_, 1, 0);
  threshold_spin_ =
      named(new QDoubleSpinBox(details_), "min_changed_percent_spin", "Own threshold:");
  threshold_spin_->setRange(0, 100);
  threshold_spin_->setDecimals(kThresholdDecimals);
  threshold_spin_->setSingleStep(0.05);
  threshold_spin_->setSuffix(" %");
  grid->addWidget(threshold_spin_, 1, 1);
  threshold_hint_ = hint_label(slider_hint(50), "min_changed_percent_hint", details_);
  grid->addWidget(threshold_hint_, 1, 2);
  colour_check_ = add_check_row(
      *grid, 2, "Count colour changes", "compare_colour_check",
      "A pixel has changed when any of its red, green or blue differs by more than the tolerance, "
      "not only its brightness");
  single_colour_check_ = add_check_row(
      *grid, 3, "Skip single-colour pictures", "skip_single_colour_check",
      "A picture that is one colour throughout (a protected video grabbed black, a screen saver) "
      "is not saved");
  const QString settle_caption = "Save once the area has been still for:";
  grid->addWidget(caption(settle_caption, details_), 4, 0);
  settle_spin_ = named(new QDoubleSpinBox(details_), "settle_seconds_spin", settle_caption);
  settle_spin_->setRange(0, kMostSettleSeconds);
  settle_spin_->setDecimals(1);
  settle_spin_->setSingleStep(0.5);
  settle_spin_->setSuffix(" s");
  settle_spin_->setToolTip(
      "After a change, waits until the monitor area has not changed for this long, so that a "
      "fade or a build-up is saved finished; 0 saves at once");
  grid->addWidget(settle_spin_, 4, 1);
  grid->addWidget(hint_label("0 saves at once; an area that never holds still is saved after " +
                                 QString::number(kSettleCapFactor) + " times as long",
                             "settle_seconds_hint", details_),
                  4, 2);
  repeats_check_ = add_check_row(
      *grid, 5, "Skip pictures already saved in this run", "skip_repeats_check",
      "A change back to a picture saved earlier in this run (a presenter going back a slide) is "
      "not saved again");
  const auto limit_row = [&](int row, const QString& text, const QString& object_name,
                             const QString& suffix, const QString& hint) {
    grid->addWidget(caption(text, details_), row, 0);
    QSpinBox* spin = named(new QSpinBox(details_), object_name, text);
    spin->setRange(0, kMostShownLimit);
    spin->setSpecialValueText("no limit");
    spin->setSuffix(suffix);
    grid->addWidget(spin, row, 1);
    grid->addWidget(hint_label(hint, object_name + "_hint", details_), row, 2);
    return spin;
  };
  max_captures_spin_ =
      limit_row(6, "Keep at most:", "max_captures_spin", " captures",
                "in the save folder; the oldest of QMRK's own capture files go first");
  max_megabytes_spin_ = limit_row(7, "Keep at most (MB):", "max_megabytes_spin", " MB",
                                  "of captures in the save folder");
  max_age_days_spin_ = limit_row(8, "Keep for at most:", "max_age_days_spin", " days",
                                 "captures older than that are removed after the next save");
  disk_low_check_ = add_check_row(*grid, 9, "Stop the watch when less than 200 MB are free",
                                  "stop_when_disk_low_check", {});
  after_capture_entry_ = add_entry_row(
      *grid, 10, "Run after each capture:", "run_after_capture_entry",
      "a program and its arguments",
      "Started after every saved file with the file's path as its last argument and in "
      "QMRK_CAPTURE; no shell reads the line, quotes keep blanks in an argument");
  locked_check_ = add_check_row(
      *grid, 11, "Pause while the session is locked or the screen saver is on",
      "pause_when_locked_check",
      "Nothing is compared or saved meanwhile; afterwards the watch starts from what the screen "
      "shows then, so the unlock itself is no change");
  windows_entry_ = add_entry_row(
      *grid, 12, "Pause for these windows:", "pause_for_windows_entry",
      "window classes or parts of titles, separated by commas",
      "While such a window stands over the monitor area or the screenshot area (shown, not "
      "minimised), nothing is compared or saved. A name matches a window whose class is that "
      "name, or whose title contains it; capitals do not count");
  const std::string unavailable = platform::desktop_windows_unavailable_reason();
  if (!unavailable.empty()) {
    const QString text = QString::fromStdString(unavailable);
    QLabel* note =
        hint_label(text.left(1).toUpper() + text.mid(1), "pause_for_windows_unavailable", details_);
    note->setWordWrap(true);
    grid->addWidget(note, 13, 1, 1, 2);
  }
  grid->setColumnStretch(2, 1);
  details_->setVisible(false);
  connect(toggle_, &QToolButton::toggled, this, &AdvancedPanel::show_details);
}

void AdvancedPanel::show_details(bool open) {
  toggle_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
  details_->setVisible(open);
  // The window grows to hold the part rather than squeezing the rows around it.
  QWidget* window = details_->window();
  if (open && window->isVisible()) {
    // Showing the part only schedules a new layout; activating it now lets sizeHint() count the
    // new rows. The window only grows: one 600 high that needs 680 becomes 680, one already 700
    // high stays, and closing the part does not shrink it.
    window->layout()->activate();
    const int wanted = window->sizeHint().height();
    if (wanted > window->height()) window->resize(window->width(), wanted);
  }
}

bool AdvancedPanel::expanded() const { return toggle_->isChecked(); }

void AdvancedPanel::bind(FormState& form) {
  ui::bind(hide_check_, form.hide_while_capturing);
  ui::bind(notify_check_, form.notify_each_capture);
  ui::bind(tolerance_spin_, form.pixel_tolerance);
  ui::bind(colour_check_, form.compare_colour);
  ui::bind(single_colour_check_, form.skip_single_colour);
  ui::bind(settle_spin_, form.settle_seconds);
  ui::bind(repeats_check_, form.skip_repeats);
  ui::bind(max_captures_spin_, form.max_captures);
  ui::bind(max_megabytes_spin_, form.max_megabytes);
  ui::bind(max_age_days_spin_, form.max_age_days);
  ui::bind(disk_low_check_, form.stop_when_disk_low);
  bind_list_entry(after_capture_entry_, form.run_after_capture, command_text, command_parts);
  ui::bind(locked_check_, form.pause_when_locked);
  bind_list_entry(windows_entry_, form.pause_for_windows, window_names_text, window_names);
  // Checking the box starts the own threshold at what the slider gives, so nothing changes
  // until the user edits it; clearing it gives the decision back to the slider.
  connect(own_threshold_check_, &QCheckBox::toggled, this, [this, &form](bool own) {
    if (own == form.min_changed_percent.get().has_value()) return;
    form.min_changed_percent.set(
        own ? std::optional<double>(sensitivity_threshold_percent(form.sensitivity()))
            : std::nullopt);
  });
  connect(threshold_spin_, &QDoubleSpinBox::valueChanged, this, [&form](double typed) {
    const std::optional<double> own = form.min_changed_percent.get();
    if (own && std::abs(*own - typed) > 1e-9) form.min_changed_percent.set(typed);
  });
  follow<std::optional<double>>(
      threshold_spin_, form.min_changed_percent,
      [this, &form](const std::optional<double>&) { show_threshold(form); });
  follow<double>(threshold_spin_, form.sensitivity_var,
                 [this, &form](double) { show_threshold(form); });
  show_threshold(form);
}

void AdvancedPanel::show_threshold(const FormState& form) {
  const std::optional<double> own = form.min_changed_percent.get();
  const QSignalBlocker quiet_check(own_threshold_check_);
  const QSignalBlocker quiet_spin(threshold_spin_);
  own_threshold_check_->setChecked(own.has_value());
  threshold_spin_->setEnabled(own.has_value());
  // Written back only when it differs, so that the user's typing is not taken from under them.
  const double shown = own.value_or(sensitivity_threshold_percent(form.sensitivity()));
  if (std::abs(threshold_spin_->value() - shown) > 1e-9) threshold_spin_->setValue(shown);
  const QString hint = slider_hint(form.sensitivity());
  threshold_hint_->setText(hint);
  threshold_hint_->setAccessibleName(hint);
}

}  // namespace qmrk::ui
