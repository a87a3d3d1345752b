#include "app/app.h"

namespace corvane {

// The platform themes here hand over the desktop's palette by themselves.
void RequestSystemColorScheme() {}

}  // namespace corvane
