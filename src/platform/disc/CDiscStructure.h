#pragma once

#include <string>
#include <vector>

#include "platform/disc/CIfoReader.h"
#include "platform/disc/IDiscFileSystem.h"
#include "platform/disc/IDiscStructure.h"

namespace qelps {

// Our disc structure reader: VIDEO_TS.IFO and each VTS_xx_0.IFO, each from its backup (.BUP)
// when the information file cannot be read or holds garbage. A title set whose two files are
// both unusable is reported with empty cell lists, so the sets after it stay reachable.
class CDiscStructure final : public IDiscStructure {
 public:
  // files must outlive the object. Throws std::bad_alloc.
  static RefPtr<CDiscStructure> Create(IDiscFileSystem& files);
  explicit CDiscStructure(IDiscFileSystem& files) noexcept : files_(files) {}

  HRESULT Open(const std::string& folder, int32_t& readable) override;
  HRESULT GetManager(RefPtr<CDiscDomain>& out) override;
  HRESULT GetTitleSetCount(int32_t& count) override;
  HRESULT GetTitleSet(int32_t index, RefPtr<CDiscDomain>& out) override;

  // The result of reading the manager's information file (kIfoOk ... kIfoGarbage); the
  // first failure when both it and its backup failed.
  int32_t GetManagerResult() const noexcept { return managerResult_; }
  // Base name of title set index ("VTS_01" ...).
  static std::string TitleSetBase(int32_t index);

 private:
  // Reads <base>.IFO, else <base>.BUP. Answers the result of the first when both fail.
  int32_t ReadTables(const std::string& base, bool manager, TIfoTables& out, bool& backup);

  IDiscFileSystem& files_;
  std::string folder_;
  bool open_ = false;
  int32_t managerResult_ = kIfoUnreadable;
  RefPtr<CDiscDomain> manager_;
  std::vector<RefPtr<CDiscDomain>> titleSets_;
};

}  // namespace qelps
