// Placeholder until the GTK shell lands.
#include "app/app.h"

#include <cstdio>

namespace qv::app_lib {
int run(int, char**) {
    std::fprintf(stderr, "The window is not built yet\n");
    return 101;
}
}  // namespace qv::app_lib
