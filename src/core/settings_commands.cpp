#include "core/settings_commands.h"

#include "platform/keychain.h"
#include "platform/process.h"

namespace qv::core {

namespace {

Result<platform::KeychainEntry> open_config_entry(const Context& context) {
    auto entry = platform::KeychainEntry::open(context.keychain, std::string(APP_CONFIG_SERVICE),
                                               std::string(kAppConfigAccount));
    if (!entry)
        return make_error("Failed to create keyring entry: " + entry.error().message);
    return std::move(entry).value();
}

}  // namespace

Result<AppConfig> get_app_config(const Context& context) {
    QV_TRY(const platform::KeychainEntry entry, open_config_entry(context));
    auto stored = entry.get();
    if (!stored) {
        if (stored.error().no_entry)
            return AppConfig{};
        return make_error("Failed to retrieve config: " + stored.error().message);
    }
    auto config = parse_app_config_text(stored.value());
    if (!config)
        return make_error("Failed to parse config: " + config.error().message);
    return std::move(config).value();
}

Result<std::string> save_app_config(const Context& context, const AppConfig& config) {
    QV_TRY(const platform::KeychainEntry entry, open_config_entry(context));
    // Writing this record cannot fail: every field is a text or null, and
    // to_json_text never throws.
    const std::string text = app_config_to_text(config);
    auto stored = entry.set(text);
    if (!stored)
        return make_error("Failed to save config: " + stored.error().message);
    return std::string("Configuration saved securely");
}

Status shell_open(const Context& context, std::string_view path) {
    platform::ProcessSpec launch;
    launch.program = "xdg-open";
    launch.args = {std::string(path)};
    auto started = context.processes.spawn_detached(launch);
    if (!started)
        return make_error("Failed to start xdg-open: " + started.error().message);
    return Ok{};
}

}  // namespace qv::core
