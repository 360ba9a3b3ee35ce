#pragma once
// DVD-Video folders and VOB sets as inputs: a title read across VTS_xx_1.VOB, VTS_xx_2.VOB, ...
// as one run of sectors through the library's VOB set reader, and the listing of a folder's
// sets for `info`.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "FileIO.h"

namespace CLI {
class App;
}

namespace qelps::tool {

// --vob-set, --title N, --read-preset P.
void AddDiscOptions(CLI::App* cmd, DiscOptions& disc);

struct DiscTitle {
  int number = 0;    // title set number
  std::string path;  // its first VOB file
};

// The titles the input names: the selected title sets of a DVD folder (the folder holding
// VIDEO_TS.IFO, or one holding a VIDEO_TS folder), one entry for a --vob-set file, none for a
// plain file (where --title is a usage error). Fails naming the input when the folder holds no
// DVD structure or not the title asked for.
std::vector<DiscTitle> DiscTitles(const std::string& file, const DiscOptions& disc);

// The input of a plain file, or with disc.vobSet, of the VOB set whose first file is path.
std::unique_ptr<InputFile> OpenInput(const std::string& path, const DiscOptions& disc);

// True when file names a folder holding VIDEO_TS.IFO (or its backup) or a VIDEO_TS folder.
bool IsDiscFolder(const std::string& file);
// The sets of the folder (or of the --vob-set's folder, that set only), their files and sectors.
std::string DiscListingText(const std::string& file, const DiscOptions& disc);
nlohmann::ordered_json DiscListingJson(const std::string& file, const DiscOptions& disc);

// When o.file is a DVD folder: runs run(options, title, titleCount) on each selected title
// with the options of that title's VOB set (file its first VOB, disc.vobSet), sets rc to the
// highest result and answers true. Plain and --vob-set inputs answer false (after the usage
// checks of DiscTitles).
template <class Options, class Run>
bool ForEachDiscTitle(const Options& o, int& rc, Run run) {
  const std::vector<DiscTitle> titles = DiscTitles(o.file, o.disc);
  if (o.disc.vobSet || titles.empty()) return false;
  rc = 0;
  for (const DiscTitle& t : titles) {
    Options one = o;
    one.file = t.path;
    one.disc.vobSet = true;
    one.disc.title = 0;
    rc = std::max(rc, run(one, t, titles.size()));
  }
  return true;
}

// info on a DVD folder or a --vob-set file: the listing, then the streams of each selected
// title (every title of a folder without --title).
int RunDiscInfo(const InfoOptions& o, const GlobalOptions& g);

}  // namespace qelps::tool
