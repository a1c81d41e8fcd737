#pragma once

// The host core's own commands: the application configuration kept in the
// keychain, and opening a URL or path with the desktop's default handler.
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/app_config.h"
#include "core/context.h"

namespace qv::core {

// The stored configuration; six nulls when nothing is stored. Every call
// reads the keychain afresh.
Result<AppConfig> get_app_config(const Context& context);

// Replaces the stored configuration; answers "Configuration saved securely".
Result<std::string> save_app_config(const Context& context, const AppConfig& config);

// Hands the text, unchanged and as one argument, to `xdg-open`, started
// detached: the call neither waits for it nor learns whether the target
// could be shown. Fails only when the opener cannot be started.
Status shell_open(const Context& context, std::string_view path);

}  // namespace qv::core
