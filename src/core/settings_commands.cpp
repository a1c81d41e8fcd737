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

namespace {

// How long the opener is watched: long enough for xdg-open to find no
// browser or fail to start one, short enough that a browser it keeps
// running in front does not hold up the answer for long.
constexpr std::chrono::milliseconds kOpenerWatch{2000};

// xdg-open's documented exit statuses; its own error text would quote the
// address (a sign-in address carries its state), so it is not passed on.
std::string opener_failure(const platform::ExitStatus& status) {
    if (status.signaled)
        return "Failed to open it: xdg-open was ended by signal " + std::to_string(status.code);
    std::string cause;
    switch (status.code) {
    case 1: cause = " (it refused its arguments)"; break;
    case 2: cause = " (the file does not exist)"; break;
    case 3: cause = " (no program to open it was found)"; break;
    case 4: cause = " (the program that opens it failed)"; break;
    default: break;
    }
    return "Failed to open it: xdg-open ended with status " + std::to_string(status.code) + cause;
}

}  // namespace

Status shell_open(const Context& context, std::string_view path) {
    platform::ProcessSpec launch;
    launch.program = "xdg-open";
    launch.args = {std::string(path)};
    QV_TRY_CONTEXT(const auto ended, context.processes.spawn_detached_watched(launch, kOpenerWatch),
                   "Failed to start xdg-open");
    // An opener still running (a browser it started in front) or one that
    // handed the address over counts as opened.
    if (ended && (ended->signaled || ended->code != 0))
        return make_error(opener_failure(*ended));
    return Ok{};
}

}  // namespace qv::core
