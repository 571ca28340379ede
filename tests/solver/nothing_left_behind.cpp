// Every test process checks, once its tests have run, that it leaves nothing in
// the temporary folder: after the paths tempPath handed out are removed, any
// file still named for this process is reported as a failure and removed.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "hand_network.h"

namespace {

class NothingLeftBehind : public ::testing::Environment {
public:
    void TearDown() override {
        tempPathsHandedOut().removeAll();
        const std::string prefix = tempNamePrefix();
        std::vector<std::filesystem::path> left;
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), failed))
            if (entry.path().filename().string().starts_with(prefix)) left.push_back(entry.path());
        for (const std::filesystem::path& path : left) {
            ADD_FAILURE() << "a test left " << path << " behind";
            std::filesystem::remove_all(path, failed);
        }
    }
};

[[maybe_unused]] ::testing::Environment* const kNothingLeftBehind =
    ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace
