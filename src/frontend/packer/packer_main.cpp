// The front-end packer, run by the build after the web export:
//   qv_asset_packer --export <out folder> --manifest <manifest folder> --output <file.cpp>
// Writes the packed asset table and the compiled manifest as C++ source.
// The output is replaced only when its content changes, so an unchanged
// export does not rebuild the library.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "frontend/packer/asset_packer.h"

namespace {

using qv::Result;
using qv::make_error;

// Binary mode keeps bytes and line endings exactly as on disk; a file that cannot be opened is an
// error, which the up-to-date check below treats as having no previous output.
Result<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return make_error("Failed to read " + path.string());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The icon's pixels as tightly packed 8-bit RGBA rows.
Result<qv::frontend::packer::ManifestSources> read_icon(const std::filesystem::path& png,
                                                        qv::frontend::packer::ManifestSources sources) {
    GError* error = nullptr;
    // GLib may leave the error unset on failure, so the message falls back to a fixed text and the
    // error is freed only when present.
    GdkPixbuf* loaded = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (!loaded) {
        std::string cause = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return make_error("Failed to read " + png.string() + ": " + cause);
    }
    // Returns a new pixbuf with an alpha channel, opaque where the image had none and with no
    // colour made transparent, so the loaded one can be released at once.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
    g_object_unref(loaded);
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    sources.icon_rgba.clear();
    // Rows may be padded out to the row stride, so each row copies only width × 4 bytes; a 32 × 32
    // icon yields 4096 bytes.
    for (int y = 0; y < height; ++y)
        sources.icon_rgba.append(reinterpret_cast<const char*>(pixels + static_cast<std::ptrdiff_t>(y) * stride),
                                 static_cast<std::size_t>(width) * 4);
    sources.icon_width = static_cast<unsigned>(width);
    sources.icon_height = static_cast<unsigned>(height);
    g_object_unref(rgba);
    return sources;
}

int fail(const std::string& message) {
    std::cerr << "qv_asset_packer: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path export_folder, manifest_folder, output;
    // Arguments are read in flag/value pairs; a trailing flag without a value is never read, and
    // the empty-field check below then reports usage.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--export")
            export_folder = argv[i + 1];
        else if (flag == "--manifest")
            manifest_folder = argv[i + 1];
        else if (flag == "--output")
            output = argv[i + 1];
        else
            return fail("unknown option " + flag);
    }
    if (export_folder.empty() || manifest_folder.empty() || output.empty())
        return fail("usage: qv_asset_packer --export <folder> --manifest <folder> --output <file.cpp>");

    auto table = qv::frontend::packer::pack_folder(export_folder);
    if (!table)
        return fail(table.error().message);
    // An export folder with no regular files is an error rather than an empty table.
    if (table->entries.empty())
        return fail("the export folder " + export_folder.string() + " holds no files");

    qv::frontend::packer::ManifestSources sources;
    auto app_config = read_text(manifest_folder / "app.json");
    auto capabilities = read_text(manifest_folder / "capabilities" / "main.json");
    if (!app_config)
        return fail(app_config.error().message);
    if (!capabilities)
        return fail(capabilities.error().message);
    sources.app_config = std::move(*app_config);
    sources.capabilities = std::move(*capabilities);
    // The sources are moved in and handed back with the icon fields filled, or replaced by the
    // error.
    auto with_icon = read_icon(manifest_folder / "icons" / "32x32.png", std::move(sources));
    if (!with_icon)
        return fail(with_icon.error().message);

    const std::string source = qv::frontend::packer::generate_table_source(*table, *with_icon);
    // A missing or unreadable output makes read_text fail, so the source is written; identical
    // content leaves the file and its timestamp untouched.
    auto existing = read_text(output);
    if (existing && *existing == source)
        return 0;
    // Writing a sibling temporary file and renaming it over the output means readers see either
    // the old file or the whole new one, never a partial write.
    const auto temporary = output.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        if (!out)
            return fail("Failed to write " + temporary);
    }
    std::error_code ec;
    std::filesystem::rename(temporary, output, ec);
    if (ec)
        return fail("Failed to write " + output.string() + ": " + ec.message());
    // Each distinct content is counted once, so when files share contents the raw total is smaller
    // than the sum of all file sizes.
    std::size_t compressed = 0, raw = 0;
    for (const auto& content : table->contents) {
        compressed += content.compressed.size();
        raw += content.size;
    }
    std::cout << "qv_asset_packer: " << table->entries.size() << " files, " << table->contents.size()
              << " distinct contents, " << compressed << " bytes compressed (" << raw << " uncompressed)\n";
    return 0;
}
