/*
 * Looks a table up in the given asset folder, then in the default one, with no merging of the two,
 * and words the message for names missing from it.
 */
#include "platform/media_tables.h"

#include <fstream>
#include <sstream>

namespace wh::detail {

bool readAssetTable(const std::filesystem::path& assetDir, const std::string& relative, json& out,
                    std::string& used, std::vector<LoadError>& errors) {
    // With an error code, a path that cannot be examined counts as missing instead of throwing.
    std::error_code ec;
    std::filesystem::path path = assetDir / relative;
    if (!std::filesystem::is_regular_file(path, ec)) {
        path = defaultAssetDir() / relative;
        if (!std::filesystem::is_regular_file(path, ec)) return false;
    }
    // Set before parsing, so a false return with a broken file still names it.
    used = path.string();
    if (!readJsonFile(path, out, errors)) return false;
    return true;
}

std::string unknownAssetMessage(const char* what, const std::string& name, const char* table) {
    return std::string("unknown ") + what + " \"" + name + "\" (" + table + " lists them)";
}

}  // namespace wh::detail
