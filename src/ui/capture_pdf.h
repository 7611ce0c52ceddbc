#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qmrk::ui {

// The capture files of a folder ("capture_*.png", regular files only, the hidden temporaries of
// an unfinished save left out) in the order they were taken: by the local time in their names,
// then by their counter, a single shot after the numbered captures of its second; names that
// carry no time come last, by name.
std::vector<std::filesystem::path> captures_in_time_order(const std::filesystem::path& folder);

// "2025-03-02 14:05:09" from capture_20250302_140509_3.png; empty for a name without a time.
std::string capture_time_text(const std::filesystem::path& file);

// What keeps `folder` from giving a PDF ("... is not a folder", "no capture files in ..."),
// as the export says it; none when it holds captures.
std::optional<std::string> nothing_to_export(const std::filesystem::path& folder);

struct PdfExport {
  int pages = 0;
  // Pictures that could not be read, each left out with a printed line.
  int unreadable = 0;
  bool cancelled = false;
  // Nothing was written because the file exists (and overwriting was not asked for).
  bool refused_existing = false;
  // Set when nothing was written: the reason ("... exists", "no capture files in ...").
  std::string error;
  bool ok() const { return error.empty() && !cancelled; }
};

// Told before each page (done of total); returning false cancels the export, and then nothing
// is written.
using PdfProgress = std::function<bool(int done, int total)>;

// Writes every capture of `folder`, in time order, into one PDF: one picture a page (A4,
// turned to the picture's orientation), fitted within the margins, below its time stamp and
// file name. The file appears whole or not at all: a temporary file beside it gets its name
// at the end, without replacing a file there; with `overwrite` an existing file is replaced
// the same way (never a link). Needs a QGuiApplication (a display or the offscreen platform).
PdfExport export_captures_pdf(const std::filesystem::path& folder, const std::filesystem::path& out,
                              bool overwrite, const PdfProgress& progress = {});

}  // namespace qmrk::ui
