// Every dependency points one way: a file of src/ includes only headers of its own layer or of a lower one, as
// src/layers.txt orders them, in either include form. A failure names the file, the line and both layers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::string> ReadLayers(const fs::path& file) {
  std::vector<std::string> layers;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') layers.push_back(line);
  return layers;
}

// The layer a path under src/ belongs to (its index), or -1.
int LayerOf(const std::vector<std::string>& layers, const std::string& path) {
  int found = -1;
  size_t longest = 0;
  for (size_t i = 0; i < layers.size(); ++i) {
    const std::string& l = layers[i];
    bool match = l.back() == '/' ? path.compare(0, l.size(), l) == 0 : path == l;
    if (match && l.size() > longest) {
      found = static_cast<int>(i);
      longest = l.size();
    }
  }
  return found;
}

// The header an include line names, and whether it was written in quotes; empty for any other line.
std::string IncludedHeader(const std::string& line, bool* quoted) {
  static const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::smatch m;
  if (!std::regex_search(line, m, include)) return "";
  *quoted = m[1] == "\"";
  return m[2];
}

// Every upward or unplaced include under root, one message each. A header in angle brackets is judged when it
// names a layer's folder; others (<string>, <sys/stat.h>) are the system's.
std::vector<std::string> LayerFaults(const fs::path& root, const std::vector<std::string>& layers) {
  std::vector<std::string> faults;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file() && (entry.path().extension() == ".cpp" || entry.path().extension() == ".h"))
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::string name = fs::relative(file, root).generic_string();
    int own = LayerOf(layers, name);
    if (own < 0) {
      faults.push_back(name + ": in no layer of layers.txt");
      continue;
    }
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      bool quoted = false;
      std::string header = IncludedHeader(line, &quoted);
      if (header.empty()) continue;
      int theirs = LayerOf(layers, header);
      if (theirs < 0 && !quoted) continue;
      if (theirs < 0)
        faults.push_back(name + ":" + std::to_string(number) + ": includes " + header + ", which is in no layer");
      else if (theirs > own)
        faults.push_back(name + ":" + std::to_string(number) + ": " + layers[own] + " includes " + header + " of " +
                         layers[theirs] + ", a higher layer");
    }
  }
  return faults;
}

TEST(Layers, NoIncludePointsUp) {
  const fs::path root = NATTER_SOURCE_DIR;
  std::vector<std::string> layers = ReadLayers(root / "layers.txt");
  ASSERT_GE(layers.size(), 2u) << "no layers read from " << (root / "layers.txt");
  std::vector<std::string> faults = LayerFaults(root, layers);
  std::string all;
  for (const std::string& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
}

// The check itself: a small tree with includes going down, going up in each form and one file outside every
// layer.
TEST(Layers, AnUpwardIncludeIsNamedWithItsFileAndLine) {
  char tmpl[] = "/tmp/natter-layers-XXXXXX";
  const fs::path root = mkdtemp(tmpl);
  fs::create_directories(root / "low");
  fs::create_directories(root / "high");
  fs::create_directories(root / "stray");
  std::ofstream(root / "low" / "a.h") << "#pragma once\n";
  std::ofstream(root / "low" / "a.cpp") << "#include \"low/a.h\"\n\n#include \"high/b.h\"\n";
  std::ofstream(root / "low" / "d.cpp") << "#include <string>\n#include <high/b.h>\n  #  include \"high/b.h\" // x\n";
  std::ofstream(root / "high" / "b.h") << "#include <string>\n#include <low/a.h>\n#include \"low/a.h\"\n";
  std::ofstream(root / "stray" / "c.cpp") << "\n";
  std::vector<std::string> faults = LayerFaults(root, {"low/", "high/"});
  fs::remove_all(root);
  ASSERT_EQ(faults.size(), 4u);
  EXPECT_EQ(faults[0], "low/a.cpp:3: low/ includes high/b.h of high/, a higher layer");
  EXPECT_EQ(faults[1], "low/d.cpp:2: low/ includes high/b.h of high/, a higher layer");
  EXPECT_EQ(faults[2], "low/d.cpp:3: low/ includes high/b.h of high/, a higher layer");
  EXPECT_EQ(faults[3], "stray/c.cpp: in no layer of layers.txt");
}

} // namespace
