// The layer check script on small made-up source trees: it passes downward includes and
// public headers, and fails on an upward include, an include within a layer, a folder on no
// layer and a cycle. The real tree passes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

int RunCheck(const fs::path& src) {
  const std::string command = "python3 '" + std::string(QELPS_SOURCE_DIR) + "/scripts/check_layers.py' '" +
                              src.string() + "' >/dev/null 2>&1";
  return std::system(command.c_str());
}

TEST(CheckLayers, JudgesTheIncludesOfATree) {
  using Files = std::vector<std::pair<std::string, std::string>>;  // path, contents
  const struct {
    const char* name;
    Files files;
    bool passes;
  } cases[] = {
      {"downward and public includes",
       {{"mux/A.cpp", "#include \"esparse/B.h\"\n#include \"qelps/Result.h\"\n#include <vector>\n"},
        {"esparse/B.h", "#include \"syntax/C.h\"\n"},
        {"syntax/C.h", "// #include \"mux/D.h\" commented out\n#include \"C.h\"\n"}},
       true},
      {"upward include", {{"syntax/C.cpp", "#include \"esparse/B.h\"\n"}, {"esparse/B.h", ""}}, false},
      {"include within a layer", {{"mux/A.cpp", "  #  include \"framing/F.h\"\n"}, {"framing/F.h", ""}}, false},
      {"folder on no layer", {{"extra/E.cpp", "#include \"platform/P.h\"\n"}, {"platform/P.h", ""}}, false},
      {"cycle", {{"storage/S.cpp", "#include \"bitstream/B.h\"\n"}, {"bitstream/B.h", "#include \"storage/S.h\"\n"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = fs::temp_directory_path() / ("check_layers_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const auto& [path, text] : c.files) {
      fs::create_directories((root / path).parent_path());
      std::ofstream(root / path) << text;
    }
    const int rc = RunCheck(root);
    fs::remove_all(root);
    ASSERT_NE(rc, -1);
    EXPECT_EQ(rc == 0, c.passes) << "exit status " << rc;
  }
}

TEST(CheckLayers, TheSourceTreePasses) { EXPECT_EQ(RunCheck(fs::path(QELPS_SOURCE_DIR) / "src"), 0); }

}  // namespace
