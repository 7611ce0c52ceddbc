#pragma once

#include "core/dialogs.h"

namespace qmrk::ui {

// Message boxes owned by the window that is active (a dialog when one is open, else the
// main window), modal like the program's other dialogs.
class QtDialogs final : public Dialogs {
 public:
  void error(const std::string& title, const std::string& text) override;
  void warning(const std::string& title, const std::string& text) override;
  void information(const std::string& title, const std::string& text) override;
  bool ask_yes_no(const std::string& title, const std::string& text) override;
};

}  // namespace qmrk::ui
