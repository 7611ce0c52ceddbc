#pragma once

#include <QImage>
#include <string>
#include <vector>

namespace qmrk::bench {

// Screens to encode, drawn at benchmark time at the size asked for, as a desktop shows them:
//   terminal  two terminals of shell output in a monospaced font, antialiased, on a dark and a
//             light background
//   photo     a photograph of Debian's lomiri-wallpapers-16.04, scaled to fill the screen
//   page      a page of mixed text (headings, paragraphs, a table) and a picture, as a browser
//             or a word processor shows one
//   desktop   the photograph as wallpaper, with a terminal window and a page window on it
//   noise     every byte random: what does not compress
struct Frame {
  std::string name;
  QImage image;  // Format_RGB888
};

std::vector<std::string> frame_names();
// Throws std::runtime_error when the photograph cannot be read.
QImage make_frame(const std::string& name, int width, int height);

}  // namespace qmrk::bench
