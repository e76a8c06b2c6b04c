#pragma once
// A private state folder for one test: saves keep their journals under
// $XDG_STATE_HOME/cadmira/journals, so each test that looks at journals gets a
// folder of its own, and the user's own is never touched.

#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cadmira::id3v2::testing {

class PrivateStateFolder {
public:
    PrivateStateFolder() {
        if (const char* before = std::getenv("XDG_STATE_HOME"))
            before_ = before;
        ::setenv("XDG_STATE_HOME", dir_.path().c_str(), 1);
    }
    ~PrivateStateFolder() {
        if (before_)
            ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    PrivateStateFolder(const PrivateStateFolder&) = delete;
    PrivateStateFolder& operator=(const PrivateStateFolder&) = delete;

    [[nodiscard]] std::filesystem::path Journals() const { return dir_ / "cadmira" / "journals"; }

    // The names in the journal folder ending in suffix (".journal", ".kept").
    [[nodiscard]] std::vector<std::string> Names(const std::string& suffix) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(Journals(), ec))
            if (entry.path().filename().string().ends_with(suffix))
                names.push_back(entry.path().filename().string());
        return names;
    }

private:
    testsupport::TempDir dir_;
    std::optional<std::string> before_;
};

} // namespace cadmira::id3v2::testing
