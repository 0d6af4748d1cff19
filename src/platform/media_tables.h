// Small named-asset tables shared by the media kinds (sound clips, materials): how a table
// file is found and read. Internal to src/platform.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/engine.h"

namespace wh::detail {

// Reads RELATIVE (e.g. "sounds/clips.json") from the asset folder, or from the game's own
// asset folder when that one has none, so that a test folder holding only scenes still sees
// the game's clips and materials. `used` receives the file read. A missing file in both
// places leaves `out` empty and reports nothing; a broken file is reported with its path.
bool readAssetTable(const std::filesystem::path& assetDir, const std::string& relative, json& out,
                    std::string& used, std::vector<LoadError>& errors);

// Where an asset name that a scene uses is checked: the message for a name the table lacks.
std::string unknownAssetMessage(const char* what, const std::string& name, const char* table);

}  // namespace wh::detail
