/*
 * Lists a folder's entry names with opendir and readdir, skipping "." and "..". A unique_ptr
 * closes the DIR on every return.
 */
#include "platform/files/folder_listing.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace qv::platform {

Result<std::vector<std::string>, FileError> list_folder(const std::filesystem::path& folder) {
    struct CloseFolder {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    const std::unique_ptr<DIR, CloseFolder> dir(::opendir(folder.c_str()));
    if (!dir)
        return last_file_error();
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end of the folder and on failure, so errno is cleared
        // first to tell the two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (entry == nullptr) {
            if (errno != 0)
                return last_file_error();
            return names;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
}

}  // namespace qv::platform
