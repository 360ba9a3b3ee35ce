// Registration into the registry store: the exact entries, their replacement on a second
// registration, what unregistration leaves, the store file's safety and its location.

#include <gtest/gtest.h>

#include <locale.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "module/Registration.h"
#include "platform/CRegistryStore.h"
#include "qelps/Module.h"
#include "qelps/Muxer.h"
#include "support/Peers.h"

namespace qelps {
namespace {

namespace fs = std::filesystem;

// Absolute, because a relative module path is answered with E_INVALIDARG. Its folder,
// /opt/hosts/lib, is the value expected under HELPDIR.
constexpr const char* kModule = "/opt/hosts/lib/libqelpscore3.so.1";
// One identifier serves twice: as the AppID key and as the type library's key, which each class's
// TypeLib entry points to.
constexpr const char* kAppId = "{68843F14-12A5-47AB-A20B-0CB85F4EE3B6}";

// Binary mode keeps comparisons exact to the byte. A file that can't be opened reads as an empty
// string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a value; after
// a failed load the caller's comparison still runs.
CRegistryStore Load(const std::string& path) {
  CRegistryStore store;
  EXPECT_EQ(CRegistryStore::Load(path, store), S_OK);
  return store;
}

// A store file in a fresh folder of its own.
struct StoreFile {
  // Must stay above path, whose initialiser reads it. Nothing here makes the sub folder, so the
  // first save has to.
  std::string dir = test::MakeTempDir("registry");
  std::string path = dir + "/sub/registry.txt";
};

// The classes and their registered names, as the class table of the component lists them.
struct TRegisteredClass {
  const char* clsid;
  const char* progId;
  const char* friendly;
};
const TRegisteredClass kRegistered[] = {
    {"{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}", "QELPSCore3.QELPSMuxer.1", "CQELPSMuxer Object"},
    {"{74D257BF-2A5A-4852-A315-A3D8B25A000A}", "QELPSCore3.QELDVDMuxer.1", "CQELDVDMuxer Object"},
    {"{FC503515-CB0E-4C52-8A7C-9F83D10EFBD9}", "QELPSCore3.QELm2vDemuxer.1", "CQELm2vDemuxer Object"},
    {"{475740F3-DE43-4808-9B8C-E591C2045A80}", "QELPSCore3.QELPSDemuxer.1", "CQELPSDemuxer Object"},
    {"{5BE98D1D-B21A-4B6D-B5E1-112C4862B9AD}", "QELPSCore3.QELDVDButtonInfo.1", "CQELDVDButtonInfo Object"},
    {"{4CC88323-CBF8-4182-99BF-DAA67CFE27BA}", "QELPSCore3.QELDVDHighlightPacket.1", "CQELDVDHighlightPacket Object"},
    {"{A587DD83-B8B5-4650-A5D3-9AE7DBC62247}", "QELPSCore3.QELDVDPCIPacket.1", "CQELDVDPCIPacket Object"},
    {"{3B1C3D97-F1CC-403B-B8F5-E62C753953BC}", "QELPSCore3.QELDVDDSIPacket.1", "CQELDVDDSIPacket Object"},
    {"{3C37ABFC-D4EA-4F37-8042-701129E3A107}", "QELPSCore3.QELDVDRDIPacket.1", "CQELDVDRDIPacket Object"},
};

// Every key with its values, one line each: "key|name=value|name=value".
std::multiset<std::string> Lines(const CRegistryStore& store) {
  // Order between keys doesn't matter here, but values keep the order Keys() gives them within a
  // line. A key without values is its bare name, such as "CLSID"; the unnamed default value shows
  // as "@".
  std::multiset<std::string> lines;
  for (const auto& [key, values] : store.Keys()) {
    std::string line = key;
    for (const auto& [name, value] : values) line += "|" + (name.empty() ? "@" : name) + "=" + value;
    lines.insert(line);
  }
  return lines;
}

// Builds the expected contents from the table above rather than from the store: 11 shared lines
// and 11 for each of the 9 classes, 110 in all.
std::multiset<std::string> ExpectedLines(const std::string& module) {
  const std::string lib = "TypeLib\\" + std::string(kAppId) + "\\1.0";
  std::multiset<std::string> lines = {
      "CLSID",
      "AppID",
      std::string("AppID\\") + kAppId + "|@=QELPSCore3",
      std::string("AppID\\QELPSCore3.DLL|AppID=") + kAppId,
      "TypeLib",
      "TypeLib\\" + std::string(kAppId),
      lib + "|@=QELPSCore3 1.0 Type Library",
      lib + "\\FLAGS|@=0",
      lib + "\\409",
      lib + "\\409\\posix|@=" + module,
      lib + "\\HELPDIR|@=" + module.substr(0, module.rfind('/')),
  };
  for (const TRegisteredClass& c : kRegistered) {
    const std::string progId = c.progId;
    // Drops the two characters of ".1", so "QELPSCore3.QELPSMuxer.1" gives
    // "QELPSCore3.QELPSMuxer". A version of two digits would need a longer cut.
    const std::string independent = progId.substr(0, progId.size() - 2);
    const std::string key = std::string("CLSID\\") + c.clsid;
    for (const std::string& line : {
             progId + "|@=" + c.friendly,
             progId + "\\CLSID|@=" + c.clsid,
             independent + "|@=" + c.friendly,
             independent + "\\CLSID|@=" + c.clsid,
             independent + "\\CurVer|@=" + progId,
             key + "|@=" + c.friendly + "|AppID=" + kAppId,
             key + "\\ProgID|@=" + progId,
             key + "\\VersionIndependentProgID|@=" + independent,
             key + "\\Programmable",
             key + "\\InprocServer32|@=" + module + "|ThreadingModel=apartment",
             key + "\\TypeLib|@=" + kAppId,
         })
      lines.insert(line);
  }
  return lines;
}

TEST(Registration, StoreHoldsExactlyTheEntriesOfEveryClass) {
  StoreFile f;
  ASSERT_EQ(RegisterInStore(f.path, kModule), S_OK);
  // Comparing whole sets catches an entry too many as well as one missing.
  EXPECT_EQ(Lines(Load(f.path)), ExpectedLines(kModule));
  // Readable as text: a class key in its bracketed form with its values below.
  const std::string text = ReadText(f.path);
  EXPECT_NE(text.find("[CLSID\\{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}\\InprocServer32]\n@=\"" +
                      std::string(kModule) + "\"\n\"ThreadingModel\"=\"apartment\"\n"),
            std::string::npos)
      << text;
}

TEST(Registration, RegisteringAgainLeavesOneSetAndUnregisteringOnlyTheRoots) {
  StoreFile f;
  // Another component's entries share the store and must survive both.
  CRegistryStore foreign;
  foreign.SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}\\InprocServer32", "", "/usr/lib/other.so");
  foreign.SetValue("Other.Thing.1\\CLSID", "", "{00000000-1111-2222-3333-444444444444}");
  // Starts with the name of a registered class, so removal that matched by prefix instead of by
  // whole key would take it too.
  foreign.SetValue("QELPSCore3.QELPSMuxerExtra", "", "not ours");
  ASSERT_EQ(foreign.Save(f.path), S_OK);
  const std::multiset<std::string> foreignLines = Lines(foreign);

  // Registers under another path first, so the next call has old module values to replace.
  ASSERT_EQ(RegisterInStore(f.path, "/old/place/libqelpscore3.so.1"), S_OK);
  ASSERT_EQ(RegisterInStore(f.path, kModule), S_OK);
  const std::string once = ReadText(f.path);
  ASSERT_EQ(RegisterInStore(f.path, kModule), S_OK);
  EXPECT_EQ(ReadText(f.path), once) << "a second registration changes nothing";
  std::multiset<std::string> expected = ExpectedLines(kModule);
  // Both sides hold shared parents such as "CLSID". The sets count duplicates, so adding such a
  // line again would expect it twice.
  for (const std::string& l : foreignLines)
    if (!expected.count(l)) expected.insert(l);
  EXPECT_EQ(Lines(Load(f.path)), expected) << "the old module path is gone, the foreign entries stay";

  ASSERT_EQ(UnregisterInStore(f.path), S_OK);
  std::multiset<std::string> left = foreignLines;
  // Only two roots are added, as "CLSID" is already among the foreign lines.
  left.insert({"AppID", "TypeLib"});
  EXPECT_EQ(Lines(Load(f.path)), left);
  ASSERT_EQ(UnregisterInStore(f.path), S_OK) << "unregistering twice is no error";
  EXPECT_EQ(Lines(Load(f.path)), left);
}

// Writes half the store, then fails, as a full disk or a killed process would.
bool WriteHalfThenFail(int fd, const char* data, std::size_t size) {
  const std::size_t half = size / 2;
  // The result is false however the write went, so the caller sees a failure with half the bytes
  // already written: 3 of 7, for example.
  return ::write(fd, data, half) == static_cast<ssize_t>(half) && false;
}

TEST(Registration, InterruptedWriteLeavesThePreviousStore) {
  StoreFile f;
  ASSERT_EQ(RegisterInStore(f.path, "/first/libqelpscore3.so.1"), S_OK);
  const std::string before = ReadText(f.path);
  // The first registration used another path, so any part of this one reaching the store would
  // show in the text.
  EXPECT_TRUE(Failed(RegisterInStore(f.path, kModule, &WriteHalfThenFail)));
  EXPECT_EQ(ReadText(f.path), before);
  // Unregistering rewrites the store as well, so it has to keep the old contents on failure just
  // the same.
  EXPECT_TRUE(Failed(UnregisterInStore(f.path, &WriteHalfThenFail)));
  EXPECT_EQ(ReadText(f.path), before);
  // No temporary file is left beside it.
  for (const auto& entry : fs::directory_iterator(fs::path(f.path).parent_path()))
    EXPECT_TRUE(entry.path() == f.path || entry.path().extension() == ".lock") << entry.path();
}

TEST(Registration, DamagedStoreIsRefusedNotOverwritten) {
  StoreFile f;
  // An ofstream creates the file but not its folder.
  fs::create_directories(fs::path(f.path).parent_path());
  // Each text breaks a different rule of the format, the last two inside a quoted string: one
  // never closes, one uses an unknown escape.
  for (const char* bad : {"@=\"value before any key\"\n", "[CLSID]\nnot a value line\n", "[CLSID]\n@=\"open\n",
                          "[CLSID]\n\"n\"=\"bad \\q escape\"\n"}) {
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // registration reads it.
    std::ofstream(f.path, std::ios::binary) << bad;
    EXPECT_EQ(RegisterInStore(f.path, kModule), QEL_E_STORE_INVALID) << bad;
    EXPECT_EQ(ReadText(f.path), bad);
  }
  // The file still holds the last damaged text, so getting E_INVALIDARG shows that a bad path is
  // reported ahead of a bad store.
  EXPECT_EQ(RegisterInStore(f.path, "relative/lib.so"), E_INVALIDARG);
  // Something far too large to be a store is refused without reading it all.
  std::ofstream(f.path, std::ios::binary | std::ios::trunc) << "[CLSID]\n";
  // Grows the file to 1 GiB behind a valid first line, without filling the disk.
  fs::resize_file(f.path, std::uintmax_t{1} << 30);  // sparse
  EXPECT_EQ(RegisterInStore(f.path, kModule), QEL_E_STORE_INVALID);
  // Checks the size only, since ReadText would pull the whole gigabyte into memory.
  EXPECT_EQ(fs::file_size(f.path), std::uintmax_t{1} << 30);
  fs::remove(f.path);
}

TEST(Registration, RunsInTheDefaultLocaleAndRestoresTheThreadsOwn) {
  StoreFile f;
  locale_t mine = ::newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_TRUE(mine);
  const locale_t before = ::uselocale(mine);
  // EXPECT from here on: an ASSERT would return early and leave the thread in the test's locale,
  // which is never freed.
  EXPECT_EQ(RegisterInStore(f.path, kModule), S_OK);
  // Passing a zero locale only queries the current one.
  EXPECT_EQ(::uselocale(static_cast<locale_t>(0)), mine);
  EXPECT_EQ(UnregisterInStore(f.path), S_OK);
  EXPECT_EQ(::uselocale(static_cast<locale_t>(0)), mine);
  ::uselocale(before);
  ::freelocale(mine);
}

TEST(Registration, ValuesSurviveTheirTextForm) {
  CRegistryStore store;
  // Quotes, backslashes and line breaks all have a meaning in the text form, so each must be
  // escaped on writing and restored on reading.
  store.SetValue("Key\\With Space", "", "quote \" backslash \\ newline \n end");
  // An empty value under a name must come back as a value, not vanish.
  store.SetValue("Key\\With Space", "name \"q\"", "");
  CRegistryStore back;
  ASSERT_EQ(CRegistryStore::FromText(store.ToText(), back), S_OK);
  EXPECT_EQ(Lines(back), Lines(store));
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable for the scope. The name is kept as a pointer and must outlive
  // the object; the old value is copied, because setenv may invalidate what getenv returned.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) ::setenv(name_, old_.c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  // Tells a variable that was unset from one that was set but empty, so the destructor restores
  // the right state.
  bool had_ = false;
};

TEST(Registration, StoreLocationIsASetting) {
  // Null means unset. The explicit file wins, then the XDG folder, then HOME. In the fourth row
  // both relative paths are passed over and HOME decides; with nothing set there is no location.
  struct {
    const char* file;
    const char* xdg;
    const char* home;
    const char* expected;
  } const cases[] = {
      {"/tmp/a/store.txt", "/xdg", "/home/u", "/tmp/a/store.txt"},
      {nullptr, "/xdg", "/home/u", "/xdg/qelpscore3/registry.txt"},
      {nullptr, nullptr, "/home/u", "/home/u/.config/qelpscore3/registry.txt"},
      {"relative.txt", "also/relative", "/home/u", "/home/u/.config/qelpscore3/registry.txt"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // Destroyed at the end of each round, so no row sees another's settings.
    ScopedEnv file("QELPS_REGISTRY_FILE", c.file), xdg("XDG_CONFIG_HOME", c.xdg), home("HOME", c.home);
    std::string path;
    const HRESULT hr = QelRegistryStorePath(path);
    if (c.expected) {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(path, c.expected);
    } else {
      EXPECT_EQ(hr, E_FAIL);
    }
  }
}

TEST(Registration, ModuleEntryPointsRegisterThisModuleAndClassesResolve) {
  StoreFile f;
  // The module's entry points take no path, so this variable is what steers them to the temporary
  // store.
  ScopedEnv file("QELPS_REGISTRY_FILE", f.path.c_str());
  CLSID clsid{};
  std::string module;
  // Nothing is registered yet. An unknown name can't be turned into a class at all, while a
  // well-formed CLSID can be read but isn't found, hence the two different codes.
  EXPECT_EQ(QelResolveClass("QELPSCore3.QELPSMuxer", &clsid, &module), CO_E_CLASSSTRING);
  EXPECT_EQ(QelResolveClass("{59CC2D70-6136-4B58-9BD8-5A90ED4F2C46}", &clsid, &module), REGDB_E_CLASSNOTREG);

  ASSERT_EQ(DllRegisterServer(), S_OK);
  // Linked statically here, the module is this test program.
  const std::string self = fs::canonical("/proc/self/exe").string();
  // The versioned name, the independent name and the CLSID must all lead to one class. The CLSID
  // is in lower case here though the store has capitals, so its case must not matter.
  for (const char* name : {"QELPSCore3.QELPSMuxer.1", "QELPSCore3.QELPSMuxer", "{59cc2d70-6136-4b58-9bd8-5a90ed4f2c46}"}) {
    // Clears both results, so that values left from the previous round can't pass the checks.
    clsid = GUID_NULL;
    module.clear();
    ASSERT_EQ(QelResolveClass(name, &clsid, &module), S_OK) << name;
    EXPECT_EQ(clsid, CLSID_QELPSMuxer);
    EXPECT_EQ(module, self);
  }
  EXPECT_EQ(QelResolveClass("QELPSCore3.NoSuchThing.1", &clsid, &module), CO_E_CLASSSTRING);
  EXPECT_EQ(QelResolveClass("", &clsid, &module), CO_E_CLASSSTRING);

  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_EQ(QelResolveClass("QELPSCore3.QELPSMuxer.1", &clsid, &module), CO_E_CLASSSTRING);
  // With no foreign entries in this store, only the three bare root keys remain.
  EXPECT_EQ(Lines(Load(f.path)), (std::multiset<std::string>{"AppID", "CLSID", "TypeLib"}));
}

}  // namespace
}  // namespace qelps
