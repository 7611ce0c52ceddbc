#pragma once

#include <QTimer>
#include <QToolButton>
#include <filesystem>

namespace qmrk::ui {

// A small preview of the file saved last, beside "Last capture"; a click asks to open it.
// Disabled until there is one. The picture is read a moment after the file was named, so that
// a run saving at every tick reads only the newest.
class LastCaptureButton : public QToolButton {
  Q_OBJECT
 public:
  static constexpr QSize kPreviewSize{48, 27};

  explicit LastCaptureButton(QWidget* parent = nullptr);
  void show_file(const std::filesystem::path& file);
  // Whether the preview shows the picture of the file last named.
  bool shows_preview() const { return preview_shown_; }

 private:
  void load_preview();

  QTimer load_delay_;
  std::filesystem::path file_;
  bool preview_shown_ = false;
};

}  // namespace qmrk::ui
