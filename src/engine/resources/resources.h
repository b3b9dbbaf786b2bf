// Scene content on disk: sprites by resource path ("Ranks/Level3") and other
// asset files, always resolved inside the assets folder.
#pragma once

#include "engine/base/error.h"

#include <filesystem>
#include <string_view>

namespace skv {

class Resources {
public:
    explicit Resources(std::filesystem::path root);

    const std::filesystem::path& Root() const { return root_; }

    // A file inside the assets folder. A path that is absolute, or that leaves
    // the folder through "..", is refused and logged.
    ErrorOr<std::filesystem::path> Resolve(std::string_view relative) const;

    // A sprite picture: "sprites/<path>.png". Missing files are an error.
    ErrorOr<std::filesystem::path> SpritePath(std::string_view resourcePath) const;

private:
    std::filesystem::path root_;
};

} // namespace skv
