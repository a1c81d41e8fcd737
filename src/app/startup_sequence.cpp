#include "app/startup_sequence.h"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/gtk_application.h"
#include "app/authorized_facilities.h"
#include "app/process_exit.h"
#include "app/window_setup.h"
#include "app/shell_facilities.h"
#include "app/startup_thread.h"
#include "commands/all_commands.h"
#include "commands/host_services.h"
#include "core/dispatcher.h"
#include "core/runtime.h"
#include "frontend/app_context.h"
#include "platform/keychain.h"

namespace qv::app {

namespace {

[[noreturn]] void fatal(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    end_process(101);
}

}  // namespace

int run(int argc, char** argv, AutomationSupport automation_support) {
    // 1. The application, 2. its facilities in their fixed order.
    Application application(read_launch_options(argc, argv, automation_support));
    register_shell_facilities(application);

    // 3. The command handler: the same dispatcher, table and host services
    // that quorvend-invoke runs. These live until the process ends; it ends
    // without destroying them, since detached command tasks may still use them.
    auto* services = new commands::HostServices(application.events());
    auto* runtime = new core::Runtime();
    auto* table = new core::CommandTable(commands::build_command_table());
    auto* dispatcher = new core::Dispatcher(*table, services->context(), *runtime);
    application.set_command_handler([dispatcher](std::string name, core::Payload payload, core::Responder responder) {
        return dispatcher->dispatch_command(std::move(name), std::move(payload), std::move(responder));
    });
    application.set_setup_hook([services, runtime](Application& app) {
        setup_app(app);
        // The window is up and the page is about to load: the quick pool's
        // threads and the keychain's connection, which its first commands
        // need, are made ready beside it rather than inside those commands.
        runtime->post(core::Pool::Blocking, [services, runtime] {
            runtime->start_quick_pool();
            services->context().keychain.prepare();
        });
    });

    // 4. The context, built on the start-up thread.
    std::optional<Result<frontend::AppContext>> built;
    auto started = run_on_startup_thread([&built] {
        try {
            built.emplace(frontend::build_app_context());
        } catch (const std::exception& error) {
            built.emplace(make_error(std::string("building the application context threw: ") + error.what()));
        } catch (...) {
            built.emplace(make_error("building the application context threw"));
        }
    });
    if (!started)
        fatal(started.error().message);
    if (!built || !*built) {
        if (built)
            std::fprintf(stderr, "%s\n", built->error().message.c_str());
        fatal("error: the generated application context failed during creation");
    }

    // The window grants of the context decide over the shell's own facilities.
    auto context = std::move(*built).value();
    if (context.authority)
        application.set_facility_handler(make_authorized_facility_handler(
            context.authority, context.asset_origin(), make_builtin_facility_handler()));

    // 5. The event loop, until the last window closes.
    auto ran = application.run(std::move(context));
    if (!ran)
        fatal("error while running the application: " + ran.error().message);
    end_process(0);
}

}  // namespace qv::app
