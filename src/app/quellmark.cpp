#include "app/quellmark.h"

namespace qmrk {
Quellmark::Quellmark() = default;
void Quellmark::run() {}
}  // namespace qmrk
