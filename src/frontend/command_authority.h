#pragma once

// The shell's command authority: which of the shell's own facility
// commands ("plugin:<facility>|<operation>") the page may call, from which
// window and document, and with which file-system scope. The application's
// own commands are outside it and pass straight to the dispatcher.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "core/json.h"
#include "frontend/file_scope.h"
#include "frontend/shell_folders.h"

namespace qv::frontend {

enum class ScopeKind { Read, Write, Exists, CreateFolder };

struct Grant {
    std::string command;                 // "plugin:fs|read_file"
    std::vector<std::string> windows;    // glob patterns matched against the window label
    bool local_only = true;              // only documents of the packed front-end
    std::optional<ScopeKind> scope;
};

struct AccessRequest {
    std::string_view command;
    std::string_view window_label;
    // True when the calling document is served from the packed front-end
    // (origin quorvend://localhost), or from the development server in a
    // development build.
    bool local_document = false;
};

class CommandAuthority {
public:
    enum class Verdict {
        Application,  // not a shell facility: the dispatcher decides
        Allowed,
        Refused,      // a facility command without a matching grant
        NotFound,     // names no command at all
    };
    struct Decision {
        Verdict verdict = Verdict::Application;
        const Grant* grant = nullptr;  // when allowed
        std::string error;             // when refused or not found
    };

    // From the manifest's capability file (manifest/capabilities/main.json)
    // and the shell's folders that its scopes name.
    static Result<CommandAuthority> from_manifest(const core::Json& capabilities, const ShellFolders& folders);

    Decision decide(const AccessRequest& request) const;

    // The path test of an allowed file command: passes when the grant has a
    // scope and the path lies inside it.
    Status check_path(const Grant& grant, std::string_view path) const;

    const std::map<std::string, Grant, std::less<>>& grants() const { return m_grants; }
    const FileScope& scope(ScopeKind kind) const;

    // "Command <name> not allowed by ACL"
    static std::string refusal_text(std::string_view command);
    // What the HTTP facility answers for every URL: its grants carry none.
    static std::string url_refusal_text(std::string_view url);

private:
    std::map<std::string, Grant, std::less<>> m_grants;
    std::map<ScopeKind, FileScope> m_scopes;
};

// True when `label` matches the glob `pattern` ("*" any run, "?" one char).
bool window_pattern_matches(std::string_view pattern, std::string_view label);

// The facilities the shell knows (its published catalogue): a command of
// one of them that is not granted is refused, a command of any other is
// not found.
bool is_shell_facility(std::string_view facility);

}  // namespace qv::frontend
