/*
 * Registers this subsystem's three commands, all on the blocking pool: get_app_config takes no
 * arguments and answers the config as JSON, save_app_config reads one record under "config"
 * through read_app_config, and shell_open reads the text argument "path" and answers JSON null
 * once the open succeeds.
 */
#include "core/commands.h"

#include "core/app_config.h"
#include "core/command_adapters.h"
#include "core/settings_commands.h"

namespace qv::core {

namespace {

Result<Json> run_get_app_config(const Context& context, const Args&) {
    QV_TRY(const AppConfig config, get_app_config(context));
    return app_config_to_json(config);
}

Result<Json> run_shell_open(const Context& context, const Args& args) {
    QV_TRY(const std::string path, args.text("path"));
    QV_CHECK(shell_open(context, path));
    return Json(nullptr);
}

}  // namespace

void register_commands(CommandTable& table) {
    table.add("get_app_config", Pool::Blocking, {}, run_get_app_config);
    table.add("save_app_config", Pool::Blocking, {"config"}, record_command("config", read_app_config, save_app_config));
    table.add("shell_open", Pool::Blocking, {"path"}, run_shell_open);
}

}  // namespace qv::core
