// The registry store read from damaged text: random bytes, and a real store with flipped,
// cut, repeated and spliced lines. A text is refused with QEL_E_STORE_INVALID or read; what
// is read writes back as text that reads again to the same keys and values, so that a
// registration on top of it loses none of them.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "module/Registration.h"
#include "platform/CRegistryStore.h"
#include "qelps/Module.h"
#include "robustness/RobustInputs.h"
#include "support/Peers.h"

namespace qelps::test {
namespace {

std::string RealStoreText() {
  CRegistryStore store;
  WriteRegistration(store, "/opt/lib/libqelpscore3.so");
  store.SetValue("Software\\Other\\Tool", "Path", "C:\\Tools\\\"quoted\"\nsecond line");
  store.SetValue("Software\\Other\\Tool", "", "default");
  return store.ToText();
}

// Damage at the level of characters and of lines.
std::string DamageText(const std::string& text, std::mt19937& rng) {
  std::string out = text;
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  const char alphabet[] = "[]\\\"@=#;\n\r x\0\xff";
  for (int i = 0, n = 1 + int(pick(6)); i < n && !out.empty(); ++i) {
    const size_t at = pick(out.size());
    switch (pick(5)) {
      case 0: out[at] = alphabet[pick(sizeof alphabet - 1)]; break;
      case 1: out.insert(at, 1, alphabet[pick(sizeof alphabet - 1)]); break;
      case 2: out.erase(at, 1 + pick(40)); break;
      case 3: out.resize(at); break;
      case 4: {  // a line repeated elsewhere
        const size_t from = out.rfind('\n', at);
        const size_t begin = from == std::string::npos ? 0 : from + 1;
        const size_t end = out.find('\n', at);
        const std::string line = out.substr(begin, (end == std::string::npos ? out.size() : end + 1) - begin);
        out.insert(pick(out.size() + 1), line);
        break;
      }
    }
  }
  return out;
}

void ExpectRoundTrip(const std::string& text) {
  CRegistryStore store;
  const HRESULT hr = CRegistryStore::FromText(text, store);
  if (hr != S_OK) {
    EXPECT_EQ(hr, QEL_E_STORE_INVALID);
    return;
  }
  const std::string written = store.ToText();
  CRegistryStore again;
  ASSERT_EQ(CRegistryStore::FromText(written, again), S_OK) << "what was read does not read back:\n" << written;
  EXPECT_EQ(again.Keys(), store.Keys());
}

TEST(RegistryStoreDamage, DamagedTextIsRefusedOrReadsBackTheSame) {
  const std::string real = RealStoreText();
  ExpectRoundTrip(real);
  std::mt19937 rng(8);
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    ExpectRoundTrip(DamageText(real, rng));
    if (HasFailure()) return;
  }
  // Short texts of store characters only: every shape of key and value line.
  const char alphabet[] = "[]\\\"@=#\nab";
  for (int round = 0; round < 20000; ++round) {
    std::string t;
    for (size_t n = rng() % 14; n > 0; --n) t += alphabet[rng() % (sizeof alphabet - 1)];
    SCOPED_TRACE(t);
    ExpectRoundTrip(t);
    if (HasFailure()) return;
  }
}

// Registering into a store file holds on to every entry of other owners that the store held,
// and a store file of garbage is refused and left as it is.
TEST(RegistryStoreDamage, RegistrationKeepsOtherEntriesAndLeavesGarbageAlone) {
  const std::string dir = MakeTempDir("regdamage");
  const std::string path = dir + "/registry.txt";
  std::mt19937 rng(5);
  const std::string real = RealStoreText();
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    const std::string text = DamageText(real, rng);
    ASSERT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
    CRegistryStore before;
    const HRESULT readable = CRegistryStore::FromText(text, before);
    const HRESULT hr = RegisterInStore(path, "/opt/lib/libqelpscore3.so");
    if (readable != S_OK) {
      EXPECT_EQ(hr, QEL_E_STORE_INVALID);
      const Bytes now = ReadFileBytes(path);
      EXPECT_EQ(std::string(now.begin(), now.end()), text) << "a refused store was changed";
      continue;
    }
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(UnregisterInStore(path), S_OK);
    CRegistryStore after;
    ASSERT_EQ(CRegistryStore::Load(path, after), S_OK);
    // Keys of other owners survive with their values.
    for (const auto& [key, values] : before.Keys()) {
      if (key.rfind("Software\\Other", 0) != 0) continue;
      ASSERT_TRUE(after.HasKey(key)) << key;
      EXPECT_EQ(after.Keys().at(key), values) << key;
    }
  }
}

// A key whose path starts with the separator (hand-edited, or left by another tool): after a
// registration the store still reads, with that key and the module's entries.
TEST(RegistryStoreDamage, KeyPathStartingWithTheSeparatorSurvivesARegistration) {
  const std::string dir = MakeTempDir("regroot");
  const std::string path = dir + "/registry.txt";
  const std::string text = "[\\Other\\Tool]\n\"Path\"=\"/x\"\n[\\]\n@=\"root\"\n";
  ASSERT_TRUE(WriteFileBytes(path, Bytes(text.begin(), text.end())));
  ASSERT_EQ(RegisterInStore(path, "/opt/lib/libqelpscore3.so"), S_OK);
  CRegistryStore after;
  ASSERT_EQ(CRegistryStore::Load(path, after), S_OK);
  ASSERT_NE(after.GetValue("\\Other\\Tool", "Path"), nullptr);
  EXPECT_EQ(*after.GetValue("\\Other\\Tool", "Path"), "/x");
  ASSERT_NE(after.GetValue("\\", ""), nullptr);
  EXPECT_EQ(*after.GetValue("\\", ""), "root");
  EXPECT_TRUE(after.HasKey("CLSID"));
}

}  // namespace
}  // namespace qelps::test
