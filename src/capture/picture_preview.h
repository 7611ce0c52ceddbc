#pragma once

#include "platform/screen_grab.h"

namespace qmrk::capture {

// A small copy of a picture that fits max_width x max_height, its proportions kept (at least
// one pixel each way): each pixel the average of the part of the picture it stands for. For
// the preview of a saved picture, made from the pixels in memory instead of the file.
platform::RgbImage preview_of(const platform::RgbImage& picture, int max_width, int max_height);

}  // namespace qmrk::capture
