// Build tool: turns a folder of front-end files into the C++ source of the embedded asset table.
//
//   asset_embedder <input folder> <output .cpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "assets/asset_bundle.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: asset_embedder <input folder> <output .cpp>\n");
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  auto assets = tessavane::assets::bundle_assets(input);
  if (!assets) {
    std::fprintf(stderr, "asset_embedder: %s\n", assets.error().text.c_str());
    return 1;
  }
  const std::string text = tessavane::assets::asset_table_source(*assets, input.filename().string());

  // Rewrite only on change, so that an unchanged front end does not relink the executable.
  if (std::ifstream old(output, std::ios::binary); old) {
    std::string previous((std::istreambuf_iterator<char>(old)), std::istreambuf_iterator<char>());
    if (previous == text) return 0;
  }
  fs::create_directories(output.parent_path());
  std::ofstream(output, std::ios::binary) << text;
  return 0;
}
