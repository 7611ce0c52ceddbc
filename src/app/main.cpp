#include "app/quellmark.h"

int main() {
  qmrk::Quellmark app;
  app.run();
  return 0;
}
