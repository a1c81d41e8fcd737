/*
 * Locates the Chrome and Edge profile folders below HOME and reports which Chrome profiles they
 * hold. profile_folder joins HOME with a browser's folder and keeps it only when its status can be
 * read. get_effective_chrome_user_data_dir and check_chrome_profile_access both start from the
 * Chrome lookup; the first lets CHROME_USER_DATA_DIR take precedence, and the second lists the
 * folder's entries through is_profile. debug_quoted renders each path and profile name in the
 * report and its errors.
 */
#include "capture/browser_profiles.h"

#include <cstdio>
#include <vector>

#include "platform/environment.h"
#include "platform/files/file_status.h"
#include "platform/files/folder_listing.h"
#include "platform/utf8.h"

namespace qv::capture {

namespace fs = std::filesystem;

namespace {

// Any failure to take the status, with links followed, counts as not readable; the kind of entry
// is not checked here.
bool entry_readable(const fs::path& path) { return platform::status_of(path, platform::Links::Followed).ok(); }

bool is_folder(const fs::path& path) {
    const auto status = platform::status_of(path, platform::Links::Followed);
    return status && status->kind == platform::FileKind::Folder;
}

std::optional<fs::path> profile_folder(const platform::Environment& environment, const fs::path& below_home) {
    const std::optional<std::string> home = environment.get("HOME");
    if (!home)
        return std::nullopt;
    fs::path folder = fs::path(*home) / below_home;
    if (!entry_readable(folder))
        return std::nullopt;
    return folder;
}

// Folder entries in the order the file system lists them; a listing that
// fails yields none.
std::vector<std::string> list_entries(const fs::path& folder) {
    auto names = platform::list_folder(folder);
    return names ? std::move(names).value() : std::vector<std::string>{};
}

// The name test uses the cleaned text but the disk lookup uses the raw name, so an entry whose
// name is not valid UTF-8 is still looked up where it lies. "Profile" is a prefix test: "Profile
// 1" and "ProfileX" both pass, and either must then be a folder holding a readable Preferences
// entry.
bool is_profile(const fs::path& folder, const std::string& raw_name) {
    const std::string name = platform::clean_utf8(raw_name);
    if (name != "Default" && !name.starts_with("Profile"))
        return false;
    const fs::path entry = folder / raw_name;
    return is_folder(entry) && entry_readable(entry / "Preferences");
}

}  // namespace

std::optional<fs::path> get_chrome_user_data_dir(const platform::Environment& environment) {
    return profile_folder(environment, fs::path(".config") / "google-chrome");
}

std::optional<fs::path> get_edge_user_data_dir(const platform::Environment& environment) {
    return profile_folder(environment, fs::path(".config") / "microsoft-edge");
}

Result<std::string> get_effective_chrome_user_data_dir(const platform::Environment& environment) {
    if (auto configured = environment.get("CHROME_USER_DATA_DIR"))
        return *configured;
    // The default folder's readability is tested again here, and its path text is cleaned of
    // invalid UTF-8 before it is answered.
    if (auto folder = get_chrome_user_data_dir(environment); folder && entry_readable(*folder))
        return platform::clean_utf8(folder->string());
    return make_error("Chrome user-data-dir could not be determined");
}

Result<std::string> check_chrome_profile_access(const platform::Environment& environment) {
    const std::optional<fs::path> folder = get_chrome_user_data_dir(environment);
    if (!folder)
        return make_error("Chrome User Data directory not found for this platform");
    const std::string folder_text = platform::clean_utf8(folder->string());
    if (!entry_readable(*folder))
        return make_error("Chrome User Data directory not found at: " + debug_quoted(folder_text));
    const fs::path local_state = *folder / "Local State";
    if (!entry_readable(local_state))
        return make_error("Chrome Local State file not found at: " +
                          debug_quoted(platform::clean_utf8(local_state.string())));

    // Profiles keep the listing's order, so the report's order depends on the file system; a
    // failed listing reports zero profiles, not an error.
    std::vector<std::string> profiles;
    for (const std::string& name : list_entries(*folder)) {
        if (is_profile(*folder, name))
            profiles.push_back(platform::clean_utf8(name));
    }
    // For Default and Profile 1 this builds ["Default", "Profile 1"]; with no profiles it is []
    // and the count reads 0.
    std::string names = "[";
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        if (i > 0)
            names += ", ";
        names += debug_quoted(profiles[i]);
    }
    names += "]";
    return "\u2705 Chrome User Data accessible at: " + debug_quoted(folder_text) + "\n\n\U0001F4C1 Found " +
           std::to_string(profiles.size()) + " profile(s): " + names;
}

std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        case '\0': out += "\\0"; continue;
        default: break;
        }
        unsigned code = 0;
        if (byte < 0x20 || byte == 0x7F) {
            code = byte;
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            code = static_cast<unsigned char>(text[i + 1]);  // C1 control character, two bytes
            ++i;
        } else {
            out += static_cast<char>(byte);
            continue;
        }
        char escape[16];
        std::snprintf(escape, sizeof escape, "\\u{%x}", code);
        out += escape;
    }
    out += "\"";
    return out;
}

}  // namespace qv::capture
