/*
 * Backs three subcommands that write, remove and list class entries in the registry store.
 * AddRegistryCommands declares them on the CLI app and gives back a selector; once the app has
 * parsed, the selector picks the matching Run function and binds the shared options where they are
 * needed. Registering settles on an absolute library path before it touches the store, and a
 * failing store call is reported under the store's path with the text from Message.
 */
#include "RegisterCommand.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "Com.h"
#include "ToolError.h"
#include "qelps/Guid.h"
#include "qelps/Module.h"

namespace qelps::tool {

namespace {

namespace fs = std::filesystem;

constexpr const char* kLibraryFile = "libqelpscore3.so.1";

struct TRegistryOptions {
  std::string module;
  bool json = false;
};

std::string StorePath() {
  std::string path;
  const HRESULT hr = QelRegistryStorePath(path);
  if (Failed(hr)) throw ToolError("no registry store: set QELPS_REGISTRY_FILE, XDG_CONFIG_HOME or HOME");
  return path;
}

// The shared library beside this program: installed (../lib, ../lib/<arch>) or in the
// build tree (../../src).
std::string FindLibrary() {
  // With an error_code, a missing ../lib directory adds no candidates instead of throwing. No
  // match ends in an empty string, which RunRegister turns into a usage error.
  std::error_code ec;
  const fs::path self = fs::canonical("/proc/self/exe", ec);
  if (ec) return {};
  const fs::path bin = self.parent_path();
  // The order decides which library wins: ../lib, then the build tree, then the subdirectories of
  // ../lib. For a program in /usr/bin the first candidate normalises to
  // /usr/lib/libqelpscore3.so.1.
  std::vector<fs::path> candidates = {bin / ".." / "lib" / kLibraryFile, bin / ".." / ".." / "src" / kLibraryFile};
  for (const auto& e : fs::directory_iterator(bin / ".." / "lib", ec))
    if (e.is_directory(ec)) candidates.push_back(e.path() / kLibraryFile);
  // The name found is kept (not resolved to the versioned file), so the store follows upgrades.
  for (const fs::path& c : candidates)
    if (fs::is_regular_file(c, ec)) return c.lexically_normal().string();
  return {};
}

std::string Message(HRESULT hr) {
  switch (hr) {
    case QEL_E_STORE_INVALID: return "the registry store is damaged; it was left as it is";
    case E_ACCESSDENIED: return "the registry store cannot be written";
    case E_INVALIDARG: return "the module path must be absolute";
    default: return "failed (" + HresultText(hr) + ")";
  }
}

int RunRegister(const TRegistryOptions& o) {
  std::string module = o.module;
  if (module.empty()) {
    module = FindLibrary();
    if (module.empty()) UsageError(std::string("cannot find ") + kLibraryFile + " beside qelps; give --module");
  } else {
    std::error_code ec;
    if (!fs::is_regular_file(module, ec)) Fail(module, "no such file");
    // A relative path would depend on the working directory of whoever reads the store later, and
    // Message shows that the library wants an absolute one.
    module = fs::absolute(module, ec).lexically_normal().string();
  }
  const std::string store = StorePath();
  const HRESULT hr = QelRegisterServer(module);
  if (Failed(hr)) Fail(store, Message(hr));
  std::printf("registered %s in %s\n", module.c_str(), store.c_str());
  return kExitOk;
}

int RunUnregister() {
  const std::string store = StorePath();
  const HRESULT hr = QelUnregisterServer();
  if (Failed(hr)) Fail(store, Message(hr));
  std::printf("unregistered the QELPSCore3 classes from %s\n", store.c_str());
  return kExitOk;
}

std::string JsonText(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // Where char is signed, a byte from 0x80 up would be negative and count as a control character
    // without the cast.
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

int RunClasses(const TRegistryOptions& o) {
  TQelClassDescription d{};
  // The loop index cannot place the commas, since classes without a ProgID are skipped; the comma
  // goes before each object but the first one printed.
  bool first = true;
  if (o.json) std::printf("[");
  for (uint32_t i = 0; QelGetClassDescription(i, &d) == S_OK; ++i) {
    if (!d.progId) continue;  // creatable in-process only, not a registered class
    std::string module;
    const bool registered = Succeeded(QelResolveClass(FormatGuid(d.clsid), nullptr, &module));
    if (o.json) {
      std::printf("%s\n  {\"class\": %s, \"clsid\": %s, \"progid\": %s, \"name\": %s, \"module\": %s}",
                  first ? "" : ",", JsonText(d.className).c_str(), JsonText(FormatGuid(d.clsid)).c_str(),
                  JsonText(d.progId).c_str(), JsonText(d.friendlyName).c_str(),
                  registered ? JsonText(module).c_str() : "null");
    } else {
      std::printf("%-24s %s %-36s %s\n", d.className, FormatGuid(d.clsid).c_str(), d.progId,
                  registered ? module.c_str() : "(not registered)");
    }
    first = false;
  }
  if (o.json) std::printf("\n]\n");
  return kExitOk;
}

}  // namespace

std::function<std::function<int()>()> AddRegistryCommands(CLI::App& app) {
  // CLI11 writes into these fields during parsing, after this function has returned, so the
  // options live on the heap and the returned closure shares their ownership. The subcommand
  // pointers belong to app, which must still exist when the closure is called.
  auto options = std::make_shared<TRegistryOptions>();
  auto* reg = app.add_subcommand("register", "write the library's classes into the registry store");
  reg->add_option("--module", options->module, "the shared library to register (default: the one beside qelps)");
  auto* unreg = app.add_subcommand("unregister", "remove the library's classes from the registry store");
  auto* classes = app.add_subcommand("classes", "list the library's classes and where the registry store finds them");
  classes->add_flag("--json", options->json, "print JSON");
  return [=]() -> std::function<int()> {
    if (reg->parsed()) return [=] { return RunRegister(*options); };
    if (unreg->parsed()) return [] { return RunUnregister(); };
    if (classes->parsed()) return [=] { return RunClasses(*options); };
    return {};
  };
}

}  // namespace qelps::tool
