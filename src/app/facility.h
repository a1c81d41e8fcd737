#pragma once

// A facility of the shell: a piece that the application registers in a fixed
// order and that starts, in that order, once the application context is
// known and before the window system comes up.
#include <string_view>

namespace qv::app {

class Application;

class Facility {
public:
    virtual ~Facility() = default;
    virtual std::string_view name() const = 0;
    // May end the process (the single-instance hand-over of a second launch).
    virtual void start(Application& app) { (void)app; }
};

}  // namespace qv::app
