#pragma once

#include <QImage>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <functional>

namespace qmrk::ui {

// A small preview of the file saved last, beside "Last Capture"; a click asks to open it.
// Disabled until there is one. The preview is made a moment after the file was named, so that
// a run saving at every tick makes only the newest, and only while the window is shown: a
// window left minimised through a watch makes none until it is brought back.
class LastCaptureButton : public QToolButton {
  Q_OBJECT
 public:
  static constexpr QSize kPreviewSize{48, 27};
  // The picture of the file saved last, fitted to the size given, from the pixels still in
  // memory; a null image when they are not (the file is read then).
  using PictureSource = std::function<QImage(QSize bound)>;

  explicit LastCaptureButton(QWidget* parent = nullptr);
  // As tall with the text alone as with the preview beside it: the row, and the sections the
  // window lays out above it, stay where they are when the first preview comes or one fails.
  QSize sizeHint() const override;
  void set_picture_source(PictureSource source) { picture_source_ = std::move(source); }
  void show_file(const std::filesystem::path& file);
  // Whether the preview shows the picture of the file last named.
  bool shows_preview() const { return preview_shown_; }
  // The preview of the file last named waits for the window to be shown.
  bool preview_waits_for_window() const { return preview_pending_ && !load_delay_.isActive(); }
  // How many previews were made from the file rather than from memory.
  int previews_read_from_files() const { return previews_read_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void load_preview();
  bool window_shown() const;

  QTimer load_delay_;
  std::filesystem::path file_;
  PictureSource picture_source_;
  bool preview_shown_ = false;
  // A preview is due once the window is shown.
  bool preview_pending_ = false;
  QObject* watched_window_ = nullptr;
  int previews_read_ = 0;
};

}  // namespace qmrk::ui
