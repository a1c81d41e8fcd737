/*
 * Builds and applies the command authority from the capability JSON. from_manifest first expands
 * each named scope's folder patterns into FileScopes. It then turns every facility's operations
 * into Grants keyed by the full "plugin:<facility>|<operation>" name, refusing unknown facilities,
 * undefined scopes and duplicates. decide sorts a call by its name: a non-plugin command goes to
 * the application, and an unknown facility is not found. A facility command is allowed only when
 * its grant exists, its local rule holds and a window pattern matches the label. check_path then
 * applies the grant's scope to the path of an allowed file command.
 */
#include "frontend/command_authority.h"

#include <array>

#include "core/dispatcher.h"
#include "platform/text_head.h"

namespace qv::frontend {

namespace {

constexpr std::array<std::string_view, 14> kFacilities = {
    "app", "dialog", "event", "fs", "http", "image", "menu", "notification",
    "path", "resources", "shell", "tray", "webview", "window",
};

Result<ScopeKind> scope_kind(std::string_view name) {
    if (name == "read")
        return ScopeKind::Read;
    if (name == "write")
        return ScopeKind::Write;
    if (name == "exists")
        return ScopeKind::Exists;
    if (name == "mkdir")
        return ScopeKind::CreateFolder;
    return make_error("Invalid capability: unknown scope " + std::string(name));
}

Result<std::string> expand_folder(std::string pattern, const ShellFolders& folders) {
    if (!pattern.ends_with("/**"))
        return make_error("Invalid capability: scope pattern " + pattern + " does not end with /**");
    pattern.resize(pattern.size() - 3);
    const std::pair<std::string_view, const std::string*> variables[] = {
        {"$APPLOCALDATA", &folders.app_local_data},
        {"$APPCACHE", &folders.app_cache},
        {"$RESOURCE", &folders.resource},
    };
    for (const auto& [name, value] : variables) {
        if (pattern == name || pattern.starts_with(std::string(name) + "/"))
            return *value + pattern.substr(name.size());
    }
    return make_error("Invalid capability: scope pattern " + pattern + " names no application folder");
}

struct ParsedName {
    std::string_view facility;
    std::string_view operation;
};

// Without the "plugin:" prefix the result is nullopt, meaning an application command. A missing,
// leading or trailing '|' gives an empty ParsedName, which decide reports as not found.
std::optional<ParsedName> parse_facility_name(std::string_view command) {
    constexpr std::string_view kPrefix = "plugin:";
    if (!command.starts_with(kPrefix))
        return std::nullopt;
    const auto rest = command.substr(kPrefix.size());
    const auto bar = rest.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size())
        return ParsedName{};
    return ParsedName{rest.substr(0, bar), rest.substr(bar + 1)};
}

}  // namespace

bool is_shell_facility(std::string_view facility) {
    for (const auto name : kFacilities)
        if (name == facility)
            return true;
    return false;
}

// Matches the glob against the whole label. An empty pattern matches only an empty label, and "*"
// matches any label. "main-?" matches "main-2" but not "main-10".
bool window_pattern_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with one backtrack point, enough for "*" and "?".
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
            ++p;
            ++l;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (star != std::string_view::npos) {
            // Backtracks: the last '*' absorbs one more label character, and matching resumes just
            // after it.
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    // Trailing stars match the empty rest, so "main*" matches "main".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

Result<CommandAuthority> CommandAuthority::from_manifest(const core::Json& capabilities, const ShellFolders& folders) {
    if (!capabilities.is_object() || !capabilities.contains("windows") || !capabilities["windows"].is_array() ||
        !capabilities.contains("grants") || !capabilities["grants"].is_object())
        return make_error("Invalid capability: expected windows and grants");
    CommandAuthority authority;

    std::vector<std::string> windows;
    for (const auto& window : capabilities["windows"]) {
        if (!window.is_string())
            return make_error("Invalid capability: window pattern is not a text");
        windows.push_back(window.get<std::string>());
    }
    const bool local_only = capabilities.value("local", true);

    // Scopes are read before grants so that a grant's scope name can be checked against them.
    if (capabilities.contains("scopes")) {
        for (const auto& [name, patterns] : capabilities["scopes"].items()) {
            QV_TRY(ScopeKind kind, scope_kind(name));
            std::vector<std::string> allowed;
            for (const auto& pattern : patterns) {
                if (!pattern.is_string())
                    return make_error("Invalid capability: scope pattern is not a text");
                QV_TRY(std::string folder, expand_folder(pattern.get<std::string>(), folders));
                allowed.push_back(std::move(folder));
            }
            authority.m_scopes[kind] = FileScope(std::move(allowed));
        }
    }

    for (const auto& [facility, operations] : capabilities["grants"].items()) {
        if (!is_shell_facility(facility))
            return make_error("Invalid capability: unknown facility " + facility);
        for (const auto& operation : operations) {
            Grant grant;
            // Every grant gets the same window patterns and local flag from the file's top level;
            // the local flag defaults to true.
            grant.windows = windows;
            grant.local_only = local_only;
            if (operation.is_string()) {
                grant.command = "plugin:" + facility + "|" + operation.get<std::string>();
            } else if (operation.is_object() && operation.contains("operation") && operation["operation"].is_string()) {
                grant.command = "plugin:" + facility + "|" + operation["operation"].get<std::string>();
                if (operation.contains("scope")) {
                    if (!operation["scope"].is_string())
                        return make_error("Invalid capability: scope name is not a text");
                    QV_TRY(ScopeKind kind, scope_kind(operation["scope"].get<std::string>()));
                    if (!authority.m_scopes.contains(kind))
                        return make_error("Invalid capability: scope " + operation["scope"].get<std::string>() +
                                          " is not defined");
                    grant.scope = kind;
                }
            } else {
                return make_error("Invalid capability: grant of " + facility + " is neither a text nor an object");
            }
            // The name is copied because emplace moves the grant away and the error below still
            // needs it. A string and an object naming the same operation also count as granted
            // twice.
            const std::string command = grant.command;
            if (!authority.m_grants.emplace(command, std::move(grant)).second)
                return make_error("Invalid capability: " + command + " is granted twice");
        }
    }
    return authority;
}

CommandAuthority::Decision CommandAuthority::decide(const AccessRequest& request) const {
    const auto name = parse_facility_name(request.command);
    if (!name)
        return Decision{Verdict::Application, nullptr, {}};
    if (name->facility.empty() || !is_shell_facility(name->facility))
        return Decision{Verdict::NotFound, nullptr, core::command_not_found_text(request.command)};
    const auto it = m_grants.find(request.command);
    // A local_only grant ignores non-local documents. The window patterns are tried in order, and
    // the first match allows the call.
    if (it != m_grants.end() && (!it->second.local_only || request.local_document)) {
        for (const auto& pattern : it->second.windows)
            if (window_pattern_matches(pattern, request.window_label))
                return Decision{Verdict::Allowed, &it->second, {}};
    }
    return Decision{Verdict::Refused, nullptr, refusal_text(request.command)};
}

Status CommandAuthority::check_path(const Grant& grant, std::string_view path) const {
    // A grant without a scope refuses every path, whatever the path is.
    if (!grant.scope)
        return make_error("forbidden path: " + platform::short_head(path));
    return scope(*grant.scope).check(path);
}

const FileScope& CommandAuthority::scope(ScopeKind kind) const {
    // A kind the manifest defines no scope for gets one shared default-constructed FileScope.
    static const FileScope empty;
    const auto it = m_scopes.find(kind);
    return it == m_scopes.end() ? empty : it->second;
}

std::string CommandAuthority::refusal_text(std::string_view command) {
    return "Command " + platform::short_head(command) + " not allowed by ACL";
}

std::string CommandAuthority::url_refusal_text(std::string_view url) {
    return "url not allowed on the configured scope: " + platform::short_head(url);
}

}  // namespace qv::frontend
