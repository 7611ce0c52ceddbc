#pragma once

#include <deque>
#include <string>
#include <vector>

#include "core/dialogs.h"

namespace qmrk::testing {

// Records every box the program shows and answers questions from a queue (Yes when empty).
class RecordingDialogs final : public Dialogs {
 public:
  struct Box {
    std::string kind;  // "error", "warning", "information", "question"
    std::string title;
    std::string text;
  };
  void error(const std::string& title, const std::string& text) override {
    boxes.push_back({"error", title, text});
  }
  void warning(const std::string& title, const std::string& text) override {
    boxes.push_back({"warning", title, text});
  }
  void information(const std::string& title, const std::string& text) override {
    boxes.push_back({"information", title, text});
  }
  bool ask_yes_no(const std::string& title, const std::string& text) override {
    boxes.push_back({"question", title, text});
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  std::vector<Box> boxes;
  std::deque<bool> answers;
};

}  // namespace qmrk::testing
