// Packaging: the library installed into a fresh prefix is found by an outside project with
// find_package and with pkg-config, the host built both ways runs, and the installed shared
// library carries its soname and exports nothing but its documented entry points.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "support/Peers.h"

namespace qelps {
namespace {

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
// A sanitized library needs a sanitized host.
constexpr const char* kHostFlags = "-fsanitize=address,undefined -fno-sanitize-recover=all";
#else
// Empty in an ordinary build, so the same commands serve both cases; an empty value still reaches
// CMake as '' and leaves its flags blank.
constexpr const char* kHostFlags = "";
#endif

// Makes one shell word of s, so spaces and $ in paths pass unchanged. The text must hold no single
// quote, which would end the word early.
std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Searches the whole tree because the library directory's name differs between platforms. The
// match is on the exact file name, the first hit wins, and an empty path means not found, which
// callers test with empty().
fs::path FindFile(const fs::path& root, const std::string& name) {
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.path().filename() == name) return e.path();
  return {};
}

// Installs once per test program run.
const fs::path& InstalledPrefix() {
  // The static's initializer runs on the first call, so whichever test comes first pays for the
  // install and the others reuse its directory.
  static const fs::path prefix = [] {
    const fs::path p = test::MakeTempDir("install");
    const test::CommandResult r =
        test::RunCommand("cmake --install " + Quoted(QELPS_BINARY_DIR) + " --prefix " + Quoted(p.string()));
    // EXPECT rather than ASSERT, since ASSERT returns void and this lambda must return a path.
    // After a failed install the tests stop at their own FindFile checks.
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return p;
  }();
  return prefix;
}

void ExpectHostRuns(const fs::path& host, const fs::path& work) {
  // Each caller passes its own work directory, so the two hosts never see each other's
  // registrations.
  const std::string store = (work / "registry.txt").string();
  const test::CommandResult r = test::RunCommand("QELPS_REGISTRY_FILE=" + Quoted(store) + " " + Quoted(host.string()));
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  // rfind with position 0 can match only at the start: "ok 1.0.0 /x" gives 0, while the same text
  // further on gives npos.
  EXPECT_EQ(r.out.rfind("ok 1.0.0 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(InstalledPrefix().string()), std::string::npos) << "registered the installed module: " << r.out;
}

TEST(OutsideHost, BuildsWithFindPackageAndRuns) {
  const fs::path prefix = InstalledPrefix();
  ASSERT_FALSE(FindFile(prefix, "QELPSCore3Config.cmake").empty());
  const fs::path work = test::MakeTempDir("host-cmake");
  const std::string source = std::string(QELPS_SOURCE_DIR) + "/tests/interop/outside_host";
  test::CommandResult r = test::RunCommand("cmake -S " + Quoted(source) + " -B " + Quoted((work / "b").string()) +
                                           " -G Ninja -DCMAKE_PREFIX_PATH=" + Quoted(prefix.string()) +
                                           " -DCMAKE_CXX_FLAGS=" + Quoted(kHostFlags));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  r = test::RunCommand("cmake --build " + Quoted((work / "b").string()));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectHostRuns(work / "b" / "outside_host", work);
}

TEST(OutsideHost, BuildsWithPkgConfigAndRuns) {
  QELPS_REQUIRE_PEER("pkg-config");
  const fs::path prefix = InstalledPrefix();
  const fs::path pc = FindFile(prefix, "qelpscore3.pc");
  ASSERT_FALSE(pc.empty());
  const fs::path work = test::MakeTempDir("host-pkgconfig");
  // Ends in a space so that it can stand directly before a command.
  const std::string env = "PKG_CONFIG_PATH=" + Quoted(pc.parent_path().string()) + " ";
  test::CommandResult r = test::RunCommand(env + "pkg-config --modversion qelpscore3");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "1.0.0\n");
  r = test::RunCommand(env + "pkg-config --variable=libdir qelpscore3");
  const std::string libdir = r.out.substr(0, r.out.find('\n'));
  const std::string source = std::string(QELPS_SOURCE_DIR) + "/tests/interop/outside_host/host.cc";
  const fs::path host = work / "host";
  // The $(...) is left unquoted so the shell splits pkg-config's output into separate flags, and
  // env is repeated inside because the substitution runs its own command. The rpath lets the host
  // find the library at run time in a prefix the loader does not search.
  r = test::RunCommand("c++ -std=c++20 " + std::string(kHostFlags) + " " + Quoted(source) + " -o " +
                       Quoted(host.string()) + " $(" + env + "pkg-config --cflags --libs qelpscore3) -ldl -Wl,-rpath," +
                       Quoted(libdir));
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  ExpectHostRuns(host, work);
}

TEST(OutsideHost, InstalledLibraryHasSonameAndExportsOnlyItsEntryPoints) {
  const fs::path lib = FindFile(InstalledPrefix(), "libqelpscore3.so.1.0.0");
  ASSERT_FALSE(lib.empty());
  EXPECT_TRUE(fs::is_symlink(lib.parent_path() / "libqelpscore3.so.1"));
  EXPECT_TRUE(fs::is_symlink(lib.parent_path() / "libqelpscore3.so"));
  test::CommandResult r = test::RunCommand("readelf -d " + Quoted(lib.string()));
  EXPECT_NE(r.out.find("Library soname: [libqelpscore3.so.1]"), std::string::npos) << r.out;

  r = test::RunCommand("nm -D --defined-only --demangle " + Quoted(lib.string()));
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::set<std::string> cEntryPoints = {"DllGetClassObject", "DllCanUnloadNow", "DllRegisterServer",
                                              "DllUnregisterServer"};
  // Matched as prefixes because demangled functions carry their parameter lists; one entry thus
  // admits every overload and every longer name starting the same way.
  const std::string cxxPrefixes[] = {"qelps::Qel",     "qelps::FormatGuid", "qelps::LibraryVersion", "qelps::Bstr",
                                     "qelps::SafeArray", "qelps::VarInit",   "qelps::VarClear",       "qelps::VarCopy",
                                     "qelps::VarChangeType"};
  std::istringstream lines(r.out);
  std::string line;
  std::set<std::string> seenC;
  while (std::getline(lines, line)) {
    // "<address> <type> <name>[@@version]"
    std::istringstream fields(line);
    std::string address, type, name;
    fields >> address >> type;
    // Takes the rest of the line, since a demangled name may contain spaces. For "0000000000001139
    // T DllCanUnloadNow@@V" this reads " DllCanUnloadNow@@V", and the next two steps cut it to
    // "DllCanUnloadNow".
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    name = name.substr(0, name.find("@@"));
    if (type == "A") continue;  // the version node
    if (cEntryPoints.count(name)) {
      seenC.insert(name);
      continue;
    }
    bool documented = false;
    for (const std::string& p : cxxPrefixes) documented = documented || name.rfind(p, 0) == 0;
    EXPECT_TRUE(documented) << "exported: " << line;
  }
  // The loop rejects extra exports; this comparison catches a C entry point that is missing.
  EXPECT_EQ(seenC, cEntryPoints);
}

}  // namespace
}  // namespace qelps
