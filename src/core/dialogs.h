#pragma once

#include <string>

namespace qmrk {

// Every message box of the program goes through this seam, so that tests can answer them.
// All calls are modal and return when the user has answered.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void error(const std::string& title, const std::string& text) = 0;
  virtual void warning(const std::string& title, const std::string& text) = 0;
  virtual void information(const std::string& title, const std::string& text) = 0;
  // A question with the buttons Yes and No; true for Yes.
  virtual bool ask_yes_no(const std::string& title, const std::string& text) = 0;
};

}  // namespace qmrk
