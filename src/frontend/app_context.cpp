/*
 * Builds the shell's AppContext from two JSON texts compiled into the executable: the application
 * manifest and the main capability file. The manifest's fields are read with throwing accessors
 * inside one try block, so a missing key or a wrong type becomes a single "Failed to read the
 * manifest" error. The version and the development address are then checked by hand-written
 * parsers. The content-security policy built from the manifest is shared by the context and the
 * packed asset server. The command authority is built from the capability file and the shell
 * folders. The no-argument overload gathers the settings and folders from the process environment
 * and calls the other overload.
 */
#include "frontend/app_context.h"

#include <charconv>

#include "frontend/packed_asset_server.h"
#include "frontend/packer/asset_table.h"
#include "platform/environment.h"

namespace qv::frontend {

namespace {

// A parse exception becomes an error that names the file, e.g. "Failed to read the manifest's
// app.json: <parser message>".
Result<core::Json> parse_manifest_file(std::string_view text, std::string_view name) {
    try {
        return core::Json::parse(text);
    } catch (const std::exception& error) {
        return make_error("Failed to read the manifest's " + std::string(name) + ": " + error.what());
    }
}

Result<SemanticVersion> parse_version(std::string_view text) {
    SemanticVersion version;
    std::uint32_t* parts[] = {&version.major, &version.minor, &version.patch};
    std::size_t at = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // The first two parts end at a dot; the third runs to the end of the text.
        const auto end = i < 2 ? text.find('.', at) : text.size();
        // end == at catches an empty part, as in "1..3" or a leading dot.
        if (end == std::string_view::npos || end == at)
            return make_error("Invalid version \"" + std::string(text) + "\"");
        const auto digits = text.substr(at, end - at);
        if (digits.size() > 1 && digits[0] == '0')
            return make_error("Invalid version \"" + std::string(text) + "\": leading zero");
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), *parts[i]);
        if (ec != std::errc() || ptr != digits.data() + digits.size())
            return make_error("Invalid version \"" + std::string(text) + "\"");
        at = end + 1;
    }
    return version;
}

// "http://localhost:3000": scheme, host and a port are required.
Status check_dev_url(std::string_view url) {
    const auto scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos || (url.substr(0, scheme_end) != "http" && url.substr(0, scheme_end) != "https"))
        return make_error("Invalid development server address \"" + std::string(url) + "\"");
    const auto authority = url.substr(scheme_end + 3);
    // The last colon separates the port, so a bracketed host such as "[::1]:3000" still yields
    // "3000". A colon at position 0 means an empty host and is refused.
    const auto colon = authority.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return make_error("Invalid development server address \"" + std::string(url) + "\"");
    unsigned port = 0;
    const auto digits = authority.substr(colon + 1);
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    // Empty digits fail in from_chars. Port 0 and ports above 65535 are refused.
    if (ec != std::errc() || ptr != digits.data() + digits.size() || port == 0 || port > 65535)
        return make_error("Invalid development server address \"" + std::string(url) + "\"");
    return Ok{};
}

// Every key except center is required and must have the expected type. An absent center reads as
// false, not as WindowConfig's default of true. Any accessor exception is returned as one error.
Result<WindowConfig> read_window(const core::Json& window) {
    WindowConfig config;
    try {
        config.label = window.at("label").get<std::string>();
        config.url = window.at("url").get<std::string>();
        config.title = window.at("title").get<std::string>();
        config.width = window.at("width").get<std::uint32_t>();
        config.height = window.at("height").get<std::uint32_t>();
        config.min_width = window.at("minWidth").get<std::uint32_t>();
        config.min_height = window.at("minHeight").get<std::uint32_t>();
        config.center = window.value("center", false);
    } catch (const std::exception& error) {
        return make_error(std::string("Invalid window entry in the manifest: ") + error.what());
    }
    return config;
}

}  // namespace

Result<AppContext> build_app_context(const core::HostSettings& settings, const ShellFolders& folders) {
    const packer::CompiledManifest& compiled = packer::compiled_manifest();
    QV_TRY(core::Json manifest, parse_manifest_file(compiled.app_config, "app.json"));
    QV_TRY(core::Json capabilities, parse_manifest_file(compiled.capabilities, "capabilities/main.json"));

    AppContext context;
    try {
        context.product_name = manifest.at("productName").get<std::string>();
        context.version = manifest.at("version").get<std::string>();
        context.identifier = manifest.at("identifier").get<std::string>();
        context.dev_url = manifest.at("build").at("devUrl").get<std::string>();
        context.frontend_dist = manifest.at("build").at("frontendDist").get<std::string>();
        const core::Json& security = manifest.at("app").at("security");
        context.asset_scheme = security.at("assetScheme").get<std::string>();
        context.asset_host = security.at("assetHost").get<std::string>();
        for (const auto& window : manifest.at("app").at("windows")) {
            // read_window's error comes back through QV_TRY without the "Failed to read the
            // manifest" prefix of the catch below.
            QV_TRY(WindowConfig config, read_window(window));
            context.windows.push_back(std::move(config));
        }
        context.deep_link_schemes =
            manifest.at("plugins").at("deep-link").at("desktop").at("schemes").get<std::vector<std::string>>();
        context.icons = manifest.at("bundle").at("icon").get<std::vector<std::string>>();
    } catch (const std::exception& error) {
        return make_error(std::string("Failed to read the manifest: ") + error.what());
    }

    // Needs asset_scheme and asset_host from the manifest, so it comes after the try block.
    context.window_origins = {context.asset_origin(), "https://" + settings.identity_signin_host};

    // The version and the development address are checked only after all manifest fields are read,
    // so a missing field is reported before a malformed version.
    QV_TRY(SemanticVersion version, parse_version(context.version));
    context.package = PackageInfo{context.product_name, version};
    if (auto dev = check_dev_url(context.dev_url); !dev)
        return dev.error();

    context.default_window_icon =
        WindowIcon{compiled.icon_width, compiled.icon_height, std::string(compiled.icon_rgba)};

    QV_TRY(ContentSecurityPolicy policy,
           ContentSecurityPolicy::from_manifest(manifest["app"]["security"]["csp"], policy_host_settings(settings)));
    // The policy is copied into the context before it is moved into the asset server. Swapping
    // these two lines would leave the context with a moved-from policy.
    context.policy = policy;
    context.assets = std::make_shared<PackedAssetServer>(packer::packed_front_end(), std::move(policy));

    QV_TRY(CommandAuthority authority, CommandAuthority::from_manifest(capabilities, folders));
    context.authority = std::make_shared<CommandAuthority>(std::move(authority));
    return context;
}

Result<AppContext> build_app_context() {
    const platform::ProcessEnvironment environment;
    const core::HostSettings settings = core::HostSettings::from_environment(environment);
    // The folders are named after the bundle identifier, which the compiled
    // manifest fixes.
    QV_TRY(core::Json manifest, parse_manifest_file(packer::compiled_manifest().app_config, "app.json"));
    // This get runs outside any try block, so a missing or non-text identifier is checked here to
    // give an error rather than an exception.
    if (!manifest.contains("identifier") || !manifest["identifier"].is_string())
        return make_error("Failed to read the manifest: identifier missing");
    QV_TRY(ShellFolders folders, shell_folders(environment, manifest["identifier"].get<std::string>()));
    return build_app_context(settings, folders);
}

}  // namespace qv::frontend
