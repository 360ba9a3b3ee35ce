/*
 * Turns a DVD folder, or the first VOB of a set, into inputs the rest of the tool can read, and
 * describes what the folder holds. DiscTitles checks the options and yields one path per title.
 * OpenInput opens such a path with vobSet set and wraps the library's reader in a VobSetSource, so
 * an InputFile sees one run of bytes. The listings go another way: ListDisc copies the reader's
 * answers into plain structs, which the text and JSON writers format. RunDiscInfo joins both,
 * building a report for each title.
 */
#include "DiscInput.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <CLI/CLI.hpp>

#include "Com.h"
#include "StreamReport.h"
#include "ToolError.h"
#include "qelps/VobSet.h"

namespace qelps::tool {

namespace fs = std::filesystem;

namespace {

struct SetFile {
  std::string path;
  uint32_t sectors = 0;
};

// `sectors` is what the files hold and `addressed` what the cells point at; DiscListingText warns
// when the second is larger.
struct SetEntry {
  std::string name;
  int kind = 0;
  uint32_t sectors = 0;
  uint32_t addressed = 0;
  std::vector<SetFile> files;
};

// `folder` is where the sets were found, which can be the VIDEO_TS folder below the one the user
// named.
struct FolderListing {
  std::string folder;
  std::vector<SetEntry> sets;
};

// Every caller gets a reader of its own, so listing a folder does not disturb a set that is open
// for reading.
ComPtr<IQELVobSetReader> NewReader(const std::string& name) {
  ComPtr<IQELVobSetReader> reader;
  Check(QelCreateVobSetReader(reader.Out()), name, "creating the VOB set reader");
  return reader;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Lists folder itself, else its VIDEO_TS folder; fails when neither holds a DVD structure.
FolderListing ListDisc(const std::string& file) {
  ComPtr<IQELVobSetReader> reader = NewReader(file);
  FolderListing listing;
  int32_t count = 0;
  std::vector<std::string> candidates = {file};
  std::error_code ec;
  // The folder itself stays the first candidate. If it cannot be iterated, the loop makes no pass
  // and only that candidate is tried.
  for (fs::directory_iterator it(file, ec), end; !ec && it != end; it.increment(ec)) {
    if (Lower(it->path().filename().string()) == "video_ts" && fs::is_directory(it->path(), ec))
      candidates.push_back(it->path().string());
  }
  for (const std::string& candidate : candidates) {
    Check(reader->ListFolder(candidate.c_str(), &count), file, "listing the DVD folder");
    if (count > 0) {
      listing.folder = candidate;
      // Stopping here leaves the reader on the folder that matched: GetSet and GetSetFile below
      // take only indexes and rely on the last ListFolder call.
      break;
    }
  }
  if (count == 0) Fail(file, "holds no readable DVD-Video structure (no usable VIDEO_TS.IFO)");
  for (int32_t i = 0; i < count; ++i) {
    SetEntry e;
    const char* name = nullptr;
    int32_t kind = 0, files = 0;
    Check(reader->GetSet(i, &name, &kind, &files, &e.sectors, &e.addressed), file, "listing the DVD folder");
    // Kept as a std::string, so the listing stays valid after the reader is released at the end of
    // this function.
    e.name = name;
    e.kind = kind;
    for (int32_t f = 0; f < files; ++f) {
      const char* path = nullptr;
      SetFile sf;
      Check(reader->GetSetFile(i, f, &path, &sf.sectors), file, "listing the DVD folder");
      sf.path = path;
      e.files.push_back(sf);
    }
    listing.sets.push_back(std::move(e));
  }
  return listing;
}

// Title set number of a set name ("VTS_03_1.VOB" -> 3), 0 for the manager's menu.
int TitleSetNumber(const std::string& name) {
  // Characters 4 and 5 are the digits, and the length check keeps both in range: "VTS_12_0.VOB"
  // gives 12. A title set's menu and its title therefore share one number.
  return name.size() >= 6 && name.compare(0, 4, "VTS_") == 0 ? std::atoi(name.substr(4, 2).c_str()) : 0;
}

const char* KindText(int kind) {
  switch (kind) {
    case kVobSetManagerMenu: return "manager menu";
    case kVobSetTitleMenu: return "title set menu";
    default: return "title";
  }
}

// The listing of the folder, or for a --vob-set file of its folder with that set only.
FolderListing Listing(const std::string& file, const DiscOptions& disc) {
  // Without --vob-set every set is kept. Otherwise the parent folder is listed, "." for a bare
  // file name, and the sets are filtered by name regardless of case, so vts_01_1.vob finds
  // VTS_01_1.VOB. When nothing matches, the result has a folder but no sets.
  if (!disc.vobSet) return ListDisc(file);
  const fs::path p(file);
  FolderListing listing = ListDisc(p.has_parent_path() ? p.parent_path().string() : std::string("."));
  const std::string wanted = Lower(p.filename().string());
  std::vector<SetEntry> kept;
  for (SetEntry& e : listing.sets)
    if (Lower(e.name) == wanted) kept.push_back(std::move(e));
  listing.sets = std::move(kept);
  return listing;
}

// Adapts the reader to InputSource. It keeps no position, since InputFile passes an offset with
// each call, and the size is the one found at opening.
class VobSetSource final : public InputSource {
 public:
  VobSetSource(ComPtr<IQELVobSetReader> reader, uint64_t size, std::string name)
      : reader_(std::move(reader)), size_(size), name_(std::move(name)) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, uint8_t* buffer, size_t max) override {
    // Also keeps size_ - offset below from wrapping around.
    if (offset >= size_) return 0;
    // The cap of 1 GiB keeps the count within the int32_t that Read takes. With size_ 5000, offset
    // 4096 and max 2048, n is 904.
    const size_t n = static_cast<size_t>(std::min<uint64_t>({max, size_ - offset, uint64_t{1} << 30}));
    const HRESULT hr = reader_->Read(static_cast<int64_t>(offset), buffer, static_cast<int32_t>(n));
    // Tested before the general Check so the user learns which option gets past bad sectors.
    if (hr == E_FAIL)
      Fail(name_, "unreadable sectors near byte " + std::to_string(offset) +
                      ": the reading preset gave up (--read-preset 2 reads them as zeros)");
    Check(hr, name_, "reading the VOB set");
    return n;
  }

 private:
  ComPtr<IQELVobSetReader> reader_;
  uint64_t size_;
  std::string name_;
};

}  // namespace

// The parser writes into `disc` when the command line is parsed, so `disc` must still exist then.
// A negative readPreset counts as not given, which is why the allowed range starts at 0.
void AddDiscOptions(CLI::App* cmd, DiscOptions& disc) {
  cmd->add_flag("--vob-set", disc.vobSet,
                "FILE is the first VOB of a DVD set (VTS_01_1.VOB ...): read VTS_01_1.VOB, VTS_01_2.VOB, ... as one");
  cmd->add_option("--title", disc.title, "with a VIDEO_TS folder as FILE: only title set N (default: every title)")
      ->check(CLI::Range(1, 99));
  cmd->add_option("--read-preset", disc.readPreset,
                  "unreadable DVD sectors: 0 pass over up to 128 failing reads in a row, 1 fail after 1024 bad sectors "
                  "in a row, 2 never fail (zeros), 3 and 4 pass over 5 and 1 failing reads")
      ->check(CLI::Range(0, 4));
}

// Looks at names only, ignoring case. Whether the folder holds a usable structure is decided later
// by ListDisc.
bool IsDiscFolder(const std::string& file) {
  std::error_code ec;
  if (file == "-" || !fs::is_directory(file, ec)) return false;
  // A folder with a DVD's navigation files, or with a VIDEO_TS folder; other folders stay
  // no input at all.
  for (fs::directory_iterator it(file, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = Lower(it->path().filename().string());
    if (name == "video_ts.ifo" || name == "video_ts.bup" || name == "video_ts") return true;
  }
  return false;
}

// Option combinations that make no sense for the kind of input are refused first, before the
// folder is listed.
std::vector<DiscTitle> DiscTitles(const std::string& file, const DiscOptions& disc) {
  if (disc.vobSet) {
    if (disc.title) UsageError("--title selects a title of a VIDEO_TS folder; with --vob-set FILE is the set itself");
    if (IsDiscFolder(file)) UsageError("--vob-set wants the set's first VOB file (VTS_01_1.VOB ...), not a folder");
    // The file is not opened here; a path that is not the first VOB of a set fails in OpenInput.
    return {DiscTitle{TitleSetNumber(fs::path(file).filename().string()), file}};
  }
  if (!IsDiscFolder(file)) {
    if (disc.title) UsageError("--title needs a VIDEO_TS folder as input");
    if (disc.readPreset >= 0) UsageError("--read-preset applies to DVD input (a VIDEO_TS folder or --vob-set)");
    // An empty result means a plain file, and ForEachDiscTitle answers false on it.
    return {};
  }
  const FolderListing listing = ListDisc(file);
  std::vector<DiscTitle> titles;
  std::string present;
  for (const SetEntry& e : listing.sets) {
    if (e.kind != kVobSetTitle) continue;
    const int number = TitleSetNumber(e.name);
    // Collected before the --title filter, so a failed choice can name the alternatives: asking
    // for 7 on a disc with 1 and 2 gives "has no title set 7 (it holds 1, 2)".
    present += (present.empty() ? "" : ", ") + std::to_string(number);
    if (disc.title == 0 || disc.title == number) titles.push_back({number, listing.folder + "/" + e.name});
  }
  if (titles.empty())
    Fail(file, disc.title ? "has no title set " + std::to_string(disc.title) +
                                (present.empty() ? " (it holds no titles)" : " (it holds " + present + ")")
                          : "holds no titles");
  return titles;
}

// The path is kept alongside the reader because InputFile takes its identity from that first VOB.
std::unique_ptr<InputFile> OpenInput(const std::string& path, const DiscOptions& disc) {
  if (!disc.vobSet) return std::make_unique<InputFile>(path);
  const std::string name = InputName(path);
  ComPtr<IQELVobSetReader> reader = NewReader(name);
  const HRESULT hr = reader->OpenSet(path.c_str());
  // The two results with a likely cause in the user's input get their own text; Check handles the
  // remaining failures and so has to come after them.
  if (hr == E_INVALIDARG)
    Fail(name, "is not the first VOB of a set listed in its folder's VIDEO_TS.IFO (give VIDEO_TS.VOB, VTS_xx_0.VOB "
               "or VTS_xx_1.VOB of a DVD-Video folder)");
  if (hr == E_FAIL) Fail(name, "cannot open: the set's first VOB file is missing or shorter than a sector");
  Check(hr, name, "opening the VOB set");
  // Skipped when the option was not given, which leaves the reader's own preset in force.
  if (disc.readPreset >= 0) Check(reader->SetPreset(disc.readPreset), name, "setting the reading preset");
  int64_t size = 0;
  Check(reader->GetSize(&size), name, "opening the VOB set");
  // Ownership nests: the InputFile owns the source, and the source owns the reader.
  return std::make_unique<InputFile>(std::make_unique<VobSetSource>(std::move(reader), static_cast<uint64_t>(size), name),
                                     path, name);
}

std::string DiscListingText(const std::string& file, const DiscOptions& disc) {
  const FolderListing listing = Listing(file, disc);
  int titleSets = 0;
  // This is the highest set number, not a count of entries, because a menu and a title can carry
  // the same number. Entries numbered 1, 1, 2 and 0 give 2.
  for (const SetEntry& e : listing.sets) titleSets = std::max(titleSets, TitleSetNumber(e.name));
  std::string out = listing.folder + ": DVD-Video folder";
  if (!disc.vobSet) out += ", " + std::to_string(titleSets) + " title set(s)";
  out += "\n";
  for (const SetEntry& e : listing.sets) {
    char line[200];
    std::snprintf(line, sizeof line, "  %-13s %-14s %10u sectors in %zu file(s)\n", e.name.c_str(), KindText(e.kind),
                  e.sectors, e.files.size());
    out += line;
    for (const SetFile& f : e.files) {
      std::snprintf(line, sizeof line, "    %-40s %10u sectors\n", fs::path(f.path).filename().string().c_str(), f.sectors);
      out += line;
    }
    // For example, cells addressing 5000 sectors over files holding 4000 trigger the warning;
    // equal or smaller values do not.
    if (e.addressed > e.sectors)
      out += "    warning: the cells address " + std::to_string(e.addressed) + " sectors, the files hold " +
             std::to_string(e.sectors) + " (a VOB file is missing or cut short)\n";
  }
  return out;
}

// Carries the same facts as the text form, but with full file paths, and with both sector counts
// in place of a warning.
nlohmann::ordered_json DiscListingJson(const std::string& file, const DiscOptions& disc) {
  const FolderListing listing = Listing(file, disc);
  nlohmann::ordered_json j;
  j["folder"] = listing.folder;
  j["sets"] = nlohmann::ordered_json::array();
  for (const SetEntry& e : listing.sets) {
    nlohmann::ordered_json s;
    s["name"] = e.name;
    s["kind"] = KindText(e.kind);
    s["titleSet"] = TitleSetNumber(e.name);
    s["sectors"] = e.sectors;
    s["addressedSectors"] = e.addressed;
    s["files"] = nlohmann::ordered_json::array();
    for (const SetFile& f : e.files) s["files"].push_back({{"path", f.path}, {"sectors", f.sectors}});
    j["sets"].push_back(s);
  }
  return j;
}

// DiscTitles runs first, so usage errors and a missing title end the command before anything is
// printed.
int RunDiscInfo(const InfoOptions& o, const GlobalOptions& g) {
  const std::vector<DiscTitle> titles = DiscTitles(o.file, o.disc);
  // Each title path is a first VOB, so it must be opened as a set even when the user gave a
  // folder. The copy keeps the chosen read preset.
  DiscOptions set = o.disc;
  set.vobSet = true;
  set.title = 0;
  if (o.json) {
    nlohmann::ordered_json j = DiscListingJson(o.file, o.disc);
    j["titles"] = nlohmann::ordered_json::array();
    // All reports are built before printing, because the output is a single JSON document.
    for (const DiscTitle& t : titles) j["titles"].push_back(ReportJson(BuildReport(OpenInput(t.path, set), g.quiet)));
    std::printf("%s\n", j.dump(2).c_str());
    return 0;
  }
  // The listing first: reading every title of a disc takes a while.
  std::fputs(DiscListingText(o.file, o.disc).c_str(), stdout);
  std::fflush(stdout);
  for (const DiscTitle& t : titles) {
    const FileReport r = BuildReport(OpenInput(t.path, set), g.quiet);
    std::fputs(("\n" + ReportText(r)).c_str(), stdout);
    // Flushed per title, so each report shows up before the next long read starts.
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace qelps::tool
