#include "core/settings_commands.h"

#include "platform/keychain.h"
#include "platform/process.h"

namespace qv::core {

namespace {

Result<platform::KeychainEntry> open_config_entry(const Context& context) {
    QV_TRY_CONTEXT(platform::KeychainEntry entry,
                   platform::KeychainEntry::open(context.keychain, std::string(APP_CONFIG_SERVICE),
                                                 std::string(kAppConfigAccount)),
                   "Failed to create keyring entry");
    return entry;
}

}  // namespace

Result<AppConfig> get_app_config(const Context& context) {
    QV_TRY(const platform::KeychainEntry entry, open_config_entry(context));
    auto stored = entry.get();
    if (!stored) {
        if (stored.error().no_entry)
            return AppConfig{};
        return with_context("Failed to retrieve config", stored.error());
    }
    QV_TRY_CONTEXT(AppConfig config, parse_app_config_text(stored.value()), "Failed to parse config");
    return config;
}

Result<std::string> save_app_config(const Context& context, const AppConfig& config) {
    QV_TRY(const platform::KeychainEntry entry, open_config_entry(context));
    // Writing this record cannot fail: every field is a text or null, and
    // to_json_text never throws.
    const std::string text = app_config_to_text(config);
    QV_CHECK_CONTEXT(entry.set(text), "Failed to save config");
    return std::string("Configuration saved securely");
}

Status shell_open(const Context& context, std::string_view path) {
    platform::ProcessSpec launch;
    launch.program = "xdg-open";
    launch.args = {std::string(path)};
    QV_CHECK_CONTEXT(context.processes.spawn_detached(launch), "Failed to start xdg-open");
    return Ok{};
}

}  // namespace qv::core
