// settings_written_form FILE: prints the text this build's settings writer makes of the
// settings file FILE, so that a file another build wrote (the Windows program under Wine) can
// be compared with it byte for byte. Exit code 1 when FILE cannot be read as settings.
#include <exception>
#include <iostream>

#include "settings/settings_file.h"
#include "settings/settings_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: settings_written_form FILE\n";
    return 2;
  }
  try {
    std::cout << qmrk::written_form(qmrk::parse_settings_object(qmrk::read_file_bytes(argv[1])));
  } catch (const std::exception& error) {
    std::cerr << argv[1] << ": " << error.what() << "\n";
    return 1;
  }
  return 0;
}
