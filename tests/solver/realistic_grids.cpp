// Test support: realistic grids made on demand by the benchmark's generator.
#include "realistic_grids.h"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "hand_network.h"

namespace testing_support {

namespace {

// The folder the grids of this process are written to: a temporary path of
// the test process, removed with its contents when its tests have run.
struct GridFolder {
    std::filesystem::path path;
    std::map<int, std::string> made;
    GridFolder() : path(tempPath("grids")) {}
};

GridFolder& gridFolder() {
    static GridFolder folder;
    return folder;
}

}  // namespace

std::string realisticGrid(int buses) {
    GridFolder& folder = gridFolder();
    auto found = folder.made.find(buses);
    if (found != folder.made.end()) return found->second;
    std::filesystem::create_directories(folder.path);
    std::string command = "python3 '" GRID_GENERATOR "' '" + folder.path.string() + "' " +
                          std::to_string(buses) + " >/dev/null 2>&1";
    std::string name = "grid" + std::to_string(buses) + (buses > 10000 ? ".txt" : ".cdf");
    std::filesystem::path grid = folder.path / name;
    if (std::system(command.c_str()) != 0 || !std::filesystem::exists(grid)) return {};
    folder.made[buses] = grid.string();
    return grid.string();
}

}  // namespace testing_support
