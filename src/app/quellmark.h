#pragma once

namespace qmrk {

class Quellmark {
 public:
  Quellmark();
  void run();
};

}  // namespace qmrk
