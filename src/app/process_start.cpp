/*
 * Prepares the process environment and prints the diagnostic lines of a start. The environment
 * must be set before the Qt application object exists, because Qt reads it while that object is
 * built. Two helpers turn a failure into text or a warning, so that it does not end the start.
 */
#include "app/process_start.h"

#include <QByteArray>
#include <QtGlobal>
#include <exception>
#include <filesystem>

#include "core/log.h"
#include "core/paths.h"
#include "platform/display_scale.h"
#include "platform/process_info.h"

namespace qmrk {

namespace fs = std::filesystem;

std::string bool_text(bool value) { return value ? "True" : "False"; }

// qVersion() names the Qt library loaded at run time, which can differ from the one compiled
// against.
std::string runtime_version_text() { return std::string("Qt runtime version: ") + qVersion(); }

namespace {

// main prints this outside its try block, where an escaping exception would end the process.
std::string executable_path_text() {
  try {
    return platform::executable_path();
  } catch (const std::exception& error) {
    return std::string("unknown (") + error.what() + ")";
  }
}

}  // namespace

void configure_physical_pixels() {
  // Geometry texts, pointer positions and grabs are physical pixels, as in a DPI-aware
  // process: keep Qt from scaling coordinates by a device pixel ratio of its own.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  // Factors inherited from the user's environment could still scale coordinates with the switch
  // above off.
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
  qunsetenv("QT_USE_PHYSICAL_DPI");
}

void declare_dpi_awareness() {
  try {
    platform::declare_dpi_awareness();
  } catch (const std::exception& error) {
    log_warning(std::string("Warning: Could not set DPI awareness: ") + error.what());
  }
}

// The returned folder lets main open the log there even when the start fails.
fs::path print_process_start_lines() {
  const fs::path script_dir = get_app_path();
  print_line("Application directory: " + path_to_utf8(script_dir));
  const fs::path data_dir = get_user_data_dir(script_dir);
  print_line("User data directory: " + path_to_utf8(data_dir));
  return data_dir;
}

void print_main_start_lines() {
  print_line("Starting Quellmark...");
  print_line("Executable: " + executable_path_text());
  print_line(runtime_version_text());
  print_line("Running as packaged executable: True");
  print_line("Current admin status: " + bool_text(platform::is_process_elevated()));
}

void print_application_start_lines() {
  print_line("");
  print_line("=== Starting Quellmark ===");
  print_line("Executable: " + executable_path_text());
  print_line(runtime_version_text());
  print_line("Running as admin: " + bool_text(platform::is_process_elevated()));
}

}  // namespace qmrk
