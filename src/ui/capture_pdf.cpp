#include "ui/capture_pdf.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QString>
#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <span>
#include <system_error>
#include <tuple>

#include "core/log.h"
#include "core/paths.h"
#include "platform/file_publish.h"

namespace qmrk::ui {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPrefix = "capture_";
constexpr std::string_view kSuffix = ".png";
constexpr const char* kExistsText = " exists";

// The parts of a capture's name that order it: its time text (YYYYmmdd_HHMMSS), its counter,
// and whether it is a single shot.
struct NameOrder {
  bool has_time = false;
  std::string time;
  long long counter = LLONG_MAX;
  // A saved name that was taken got "-1", "-2", ...: after the first of that name.
  long long attempt = 0;
  std::string name;
  auto key() const { return std::tie(time, counter, attempt, name); }
};

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

NameOrder order_of(const std::string& name) {
  NameOrder order;
  order.name = name;
  const std::string_view stem =
      std::string_view(name).substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  // YYYYmmdd_HHMMSS, then "_" and the counter or "single" (a "-1" after a taken name).
  if (stem.size() < 15 || stem[8] != '_' || !all_digits(stem.substr(0, 8)) ||
      !all_digits(stem.substr(9, 6))) {
    return order;
  }
  order.has_time = true;
  order.time = std::string(stem.substr(0, 15));
  std::string_view rest = stem.substr(15);
  if (rest.starts_with("_")) rest.remove_prefix(1);
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view attempt = rest.substr(dash + 1);
    if (all_digits(attempt) && attempt.size() < 18)
      order.attempt = std::stoll(std::string(attempt));
    rest = rest.substr(0, dash);
  }
  if (all_digits(rest) && rest.size() < 18) order.counter = std::stoll(std::string(rest));
  return order;
}

}  // namespace

std::vector<fs::path> captures_in_time_order(const fs::path& folder) {
  std::vector<std::pair<NameOrder, fs::path>> found;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = path_to_utf8(it->path().filename());
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix) ||
        name.size() <= kPrefix.size() + kSuffix.size()) {
      continue;
    }
    std::error_code ignored;
    if (it->is_symlink(ignored) || !it->is_regular_file(ignored)) continue;
    found.emplace_back(order_of(name), it->path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    if (a.first.has_time != b.first.has_time) return a.first.has_time;
    return a.first.key() < b.first.key();
  });
  std::vector<fs::path> files;
  files.reserve(found.size());
  for (auto& [order, path] : found) files.push_back(std::move(path));
  return files;
}

std::string capture_time_text(const fs::path& file) {
  const std::string name = path_to_utf8(file.filename());
  if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return {};
  const NameOrder order = order_of(name);
  if (!order.has_time) return {};
  const std::string& t = order.time;
  return t.substr(0, 4) + "-" + t.substr(4, 2) + "-" + t.substr(6, 2) + " " + t.substr(9, 2) + ":" +
         t.substr(11, 2) + ":" + t.substr(13, 2);
}

namespace {

// Publishes the finished PDF's bytes under `out`.
std::optional<std::string> write_pdf(const fs::path& out, const QByteArray& pdf, bool overwrite) {
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(pdf.constData()),
                                            static_cast<std::size_t>(pdf.size()));
  std::error_code status_error;
  const fs::file_status status = fs::symlink_status(out, status_error);
  if (fs::is_symlink(status)) return path_to_utf8(out) + " is a link: not written through it";
  if (fs::exists(status) && !overwrite) return path_to_utf8(out) + kExistsText;
  if (fs::exists(status)) {
    if (!fs::is_regular_file(status)) return path_to_utf8(out) + " is not a file";
    platform::replace_file(out, bytes);
    return std::nullopt;
  }
  const fs::path temporary =
      out.parent_path() / path_from_utf8("." + path_to_utf8(out.filename()) + ".tmp");
  if (!platform::write_new_file(temporary, bytes)) {
    return path_to_utf8(temporary) + " is in the way (an export under way?)";
  }
  bool published = false;
  try {
    published = platform::publish_without_replacing(temporary, out);
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
  if (!published) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return path_to_utf8(out) + kExistsText;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> nothing_to_export(const fs::path& folder) {
  std::error_code error;
  if (!fs::is_directory(folder, error)) return path_to_utf8(folder) + " is not a folder";
  if (captures_in_time_order(folder).empty()) return "no capture files in " + path_to_utf8(folder);
  return std::nullopt;
}

PdfExport export_captures_pdf(const fs::path& folder, const fs::path& out, bool overwrite,
                              const PdfProgress& progress) {
  PdfExport result;
  std::error_code error;
  if (const std::optional<std::string> problem = nothing_to_export(folder)) {
    result.error = *problem;
    return result;
  }
  const std::vector<fs::path> files = captures_in_time_order(folder);
  // Refused before the work, and again (without a race) when the file is published.
  {
    const fs::file_status status = fs::symlink_status(out, error);
    if (fs::exists(status) && (!overwrite || fs::is_symlink(status))) {
      result.refused_existing = !fs::is_symlink(status);
      result.error = path_to_utf8(out) +
                     (fs::is_symlink(status) ? " is a link: not written through it" : kExistsText);
      return result;
    }
  }
  QByteArray pdf;
  {
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setCreator("Quellmark (QMRK)");
    writer.setTitle(QString::fromStdString(path_to_utf8(folder.filename())));
    writer.setResolution(150);
    const QMarginsF margins(12, 12, 12, 12);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, margins,
                                     QPageLayout::Millimeter));
    QPainter painter;
    const int total = static_cast<int>(files.size());
    for (int index = 0; index < total; ++index) {
      if (progress && !progress(index, total)) {
        result.cancelled = true;
        if (painter.isActive()) painter.end();
        return result;
      }
      const fs::path& file = files[static_cast<std::size_t>(index)];
      const QImage picture(QString::fromStdString(path_to_utf8(file)));
      if (picture.isNull()) {
        print_line("Left out of the PDF, not readable as a picture: " + path_to_utf8(file));
        ++result.unreadable;
        continue;
      }
      const QPageLayout::Orientation orientation =
          picture.width() >= picture.height() ? QPageLayout::Landscape : QPageLayout::Portrait;
      if (!painter.isActive()) {
        writer.setPageOrientation(orientation);
        if (!painter.begin(&writer)) {
          result.error = "cannot start the PDF";
          return result;
        }
      } else {
        writer.setPageOrientation(orientation);
        writer.newPage();
      }
      // The page's own paintable size: the painter's viewport stays that of the first page when
      // a later one is turned.
      const QRect paintable = writer.pageLayout().paintRectPixels(writer.resolution());
      const QRect page(0, 0, paintable.width(), paintable.height());
      QFont font = painter.font();
      font.setPointSizeF(10);
      painter.setFont(font);
      const int line = painter.fontMetrics().height();
      const std::string when = capture_time_text(file);
      const QString heading = QString::fromStdString((when.empty() ? "" : when + "   ") +
                                                     path_to_utf8(file.filename()));
      painter.drawText(QRect(page.left(), page.top(), page.width(), line), Qt::AlignLeft, heading);
      const QRect room(page.left(), page.top() + 2 * line, page.width(), page.height() - 2 * line);
      const QSize fitted = picture.size().scaled(room.size(), Qt::KeepAspectRatio);
      const QRect target(room.left() + (room.width() - fitted.width()) / 2, room.top(),
                         fitted.width(), fitted.height());
      painter.drawImage(target, picture);
      ++result.pages;
    }
    if (painter.isActive()) painter.end();
  }
  if (result.pages == 0) {
    result.error = "none of the capture files in " + path_to_utf8(folder) + " could be read";
    return result;
  }
  if (progress && !progress(static_cast<int>(files.size()), static_cast<int>(files.size()))) {
    result.cancelled = true;
    return result;
  }
  try {
    if (const std::optional<std::string> refused = write_pdf(out, pdf, overwrite)) {
      result.error = *refused;
      result.refused_existing = refused->ends_with(kExistsText);
    }
  } catch (const std::exception& failure) {
    result.error = failure.what();
  }
  return result;
}

}  // namespace qmrk::ui
