// Every test process checks, once its tests have run, that it leaves nothing in
// the temporary folder: after the paths tempPath handed out are removed, any
// file still named for this process is reported as a failure and removed. A
// file older than the process is a leftover of an earlier process that had the
// same id: it is removed without a word.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "hand_network.h"

namespace {

class NothingLeftBehind : public ::testing::Environment {
public:
    void SetUp() override { started_ = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(2); }
    void TearDown() override {
        tempPathsHandedOut().removeAll();
        const std::string prefix = tempNamePrefix();
        std::vector<std::filesystem::path> left;
        std::error_code failed;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path(), failed))
            if (entry.path().filename().string().starts_with(prefix)) left.push_back(entry.path());
        for (const std::filesystem::path& path : left) {
            if (std::filesystem::last_write_time(path, failed) >= started_ && !failed)
                ADD_FAILURE() << "a test left " << path << " behind";
            std::filesystem::remove_all(path, failed);
        }
    }

private:
    std::filesystem::file_time_type started_;
};

[[maybe_unused]] ::testing::Environment* const kNothingLeftBehind =
    ::testing::AddGlobalTestEnvironment(new NothingLeftBehind);

}  // namespace
