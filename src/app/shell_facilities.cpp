/*
 * Registers the shell's facilities in a fixed order. Only the single-instance facility gets a
 * callback: it passes a later launch's arguments and working folder, together with the running
 * application's events, to auth::on_second_instance.
 */
#include "app/shell_facilities.h"

#include <memory>

#include "app/gtk_application.h"
#include "app/deep_link.h"
#include "app/single_instance.h"
#include "auth/redirect_delivery.h"

namespace qv::app {

void register_shell_facilities(Application& app) {
    app.add_facility(std::make_unique<SingleInstanceFacility>([](Application& running, const Handover& handover) {
        auth::on_second_instance(running.events(), handover.args, handover.cwd);
    }));
    app.add_facility(std::make_unique<NamedFacility>("opener"));
    app.add_facility(std::make_unique<NamedFacility>("fs"));
    app.add_facility(std::make_unique<NamedFacility>("http"));
    app.add_facility(std::make_unique<NamedFacility>("notification"));
    app.add_facility(std::make_unique<NamedFacility>("dialog"));
    app.add_facility(std::make_unique<DeepLinkFacility>());
}

}  // namespace qv::app
