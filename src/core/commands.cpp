#include "core/commands.h"

#include "core/app_config.h"
#include "core/settings_commands.h"

namespace qv::core {

void register_commands(CommandTable& table) {
    table.add("get_app_config", Pool::Blocking, [](const Context& context, const Args&) -> Result<Json> {
        QV_TRY(const AppConfig config, get_app_config(context));
        return app_config_to_json(config);
    });
    table.add("save_app_config", Pool::Blocking, [](const Context& context, const Args& args) -> Result<Json> {
        QV_TRY(const AppConfig config, args.record<AppConfig>("config", read_app_config));
        return as_json(save_app_config(context, config));
    });
    table.add("shell_open", Pool::Blocking, [](const Context& context, const Args& args) -> Result<Json> {
        QV_TRY(const std::string path, args.text("path"));
        QV_CHECK(shell_open(context, path));
        return Json(nullptr);
    });
}

}  // namespace qv::core
