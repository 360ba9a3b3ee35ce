// qelps register, classes and unregister against a registry store of the test's own.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tools/ToolRunner.h"

namespace qelps::test {
namespace {

// A file that cannot be opened reads as an empty string, so the comparisons with expected text
// then fail. Binary mode keeps them byte for byte.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the tool with the store at `store`.
CommandResult RunWithStore(const std::string& store, const std::string& args) {
  // The assignment in front of the command sets the variable for that one run and leaves the test
  // process's own environment alone. `args` goes to the shell as it is, so callers quote any path
  // in it.
  return RunCommand("QELPS_REGISTRY_FILE=" + Quote(store) + " " + Quote(ToolPath()) + " " + args);
}

TEST(RegisterCommand, RegistersListsAndUnregistersTheLibraryBesideTheTool) {
  const std::string store = MakeTempDir("tool-registry") + "/registry.txt";
  const std::string library = std::string(QELPS_BINARY_DIR) + "/src/libqelpscore3.so.1";

  CommandResult r = RunWithStore(store, "classes");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(LineCount(r.out), 9);
  EXPECT_NE(r.out.find("CQELPSMuxer              {59CC2D70-6136-4B58-9BD8-5A90ED4F2C46} QELPSCore3.QELPSMuxer.1"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("(not registered)"), std::string::npos);

  r = RunWithStore(store, "register");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "registered " + library + " in " + store + "\n");
  const std::string text = ReadText(store);
  // The search string runs across the line break, so the library path has to be the first value
  // under its key, not merely somewhere in the store.
  EXPECT_NE(text.find("[CLSID\\{475740F3-DE43-4808-9B8C-E591C2045A80}\\InprocServer32]\n@=\"" + library + "\""),
            std::string::npos)
      << text;

  r = RunWithStore(store, "classes --json");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("\"progid\": \"QELPSCore3.QELDVDMuxer.1\", \"name\": \"CQELDVDMuxer Object\", \"module\": \"" +
                       library + "\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("null"), std::string::npos) << "every class is registered";

  r = RunWithStore(store, "unregister");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Comparing the whole text shows that the file itself stays, with its heading line and three
  // empty root keys, and that no class entry is left under them.
  EXPECT_EQ(ReadText(store), "# QELPSCore3 registry store\n[AppID]\n[CLSID]\n[TypeLib]\n");
}

TEST(RegisterCommand, RefusalsLeaveTheStoreAsItWas) {
  const std::string dir = MakeTempDir("tool-registry-bad");
  const std::string store = dir + "/registry.txt";
  CommandResult r = RunWithStore(store, "register --module " + Quote(dir + "/missing.so"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("missing.so: no such file"), std::string::npos) << r.err;

  const std::string damaged = "[CLSID]\nthis is not a value\n";
  // The temporary stream is destroyed at the end of this statement, so the text is flushed and
  // closed before the tool opens the store.
  std::ofstream(store, std::ios::binary) << damaged;
  r = RunWithStore(store, "register");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("damaged"), std::string::npos) << r.err;
  r = RunWithStore(store, "unregister");
  EXPECT_EQ(r.exitCode, 1);
  // One comparison after both refused commands covers the two of them: a rewrite by either would
  // show here.
  EXPECT_EQ(ReadText(store), damaged);

  // RunWithStore would set the first of these variables, so the command is built by hand with all
  // three removed, which leaves the tool no place to find a store.
  r = RunCommand("env -u QELPS_REGISTRY_FILE -u XDG_CONFIG_HOME -u HOME " + Quote(ToolPath()) + " unregister");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no registry store"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace qelps::test
