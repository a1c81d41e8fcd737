#pragma once

// The shell's facilities in their fixed registration order:
//   1. single-instance hand-over (calls on_second_instance)
//   2. opening files and URLs with the system's default program
//   3. front-end file access
//   4. front-end HTTP fetch
//   5. desktop notifications
//   6. native file and message dialogs
//   7. deep links
// Only 1 and 7 start anything of their own. The page reaches 2 to 6 as
// "plugin:<facility>|<operation>" calls through the FacilityHandler, behind
// the page-permission grants; the application's own shell_open command does
// not go through them.
#include <string_view>

#include "app/facility.h"

namespace qv::app {

class Application;

// A facility with nothing to start: it holds its place in the order.
class NamedFacility final : public Facility {
public:
    explicit NamedFacility(std::string_view name) : m_name(name) {}
    std::string_view name() const override { return m_name; }

private:
    std::string_view m_name;
};

void register_shell_facilities(Application& app);

}  // namespace qv::app
