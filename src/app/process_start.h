#pragma once

#include <filesystem>
#include <string>

namespace qmrk {

// The lines printed at process start and by main, before the application object exists.
// Returns the data folder found at process start.
std::filesystem::path print_process_start_lines();
void print_main_start_lines();
// The lines the application object prints first: executable, runtime version, admin state.
void print_application_start_lines();
// Makes Qt work in physical pixels; must run before the QApplication exists.
void configure_physical_pixels();
// Declares the process aware of each monitor's DPI; prints a warning when the system refuses.
void declare_dpi_awareness();
// The runtime version line's text.
std::string runtime_version_text();
std::string bool_text(bool value);

}  // namespace qmrk
