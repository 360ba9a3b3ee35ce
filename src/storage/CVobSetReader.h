#pragma once

#include <string>
#include <vector>

#include "platform/CComponent.h"
#include "platform/CMutex.h"
#include "platform/RefPtr.h"
#include "qelps/VobSet.h"
#include "storage/CStreamStorage.h"

namespace qelps {

// The public face of the VOB set reader: the listing of a folder, and one set opened through a
// storage of its own (file kind 16) and read from it.
class CVobSetReader final : public CComponent, public IQELVobSetReader {
 public:
  QELPS_COMPONENT_UNKNOWN()

  HRESULT ListFolder(const char* folder, int32_t* count) override;
  HRESULT GetSet(int32_t index, const char** name, int32_t* kind, int32_t* files, uint32_t* sectors,
                 uint32_t* addressed) override;
  HRESULT GetSetFile(int32_t index, int32_t file, const char** path, uint32_t* sectors) override;
  HRESULT OpenSet(const char* path) override;
  HRESULT SetPreset(int32_t preset) override;
  HRESULT GetSize(int64_t* bytes) override;
  HRESULT Read(int64_t position, uint8_t* buffer, int32_t count) override;

 protected:
  void* FindInterface(const IID& iid) noexcept override;

 private:
  struct TListedSet {
    std::string name;
    int32_t kind = 0;
    uint32_t sectors = 0;
    uint32_t addressed = 0;
    std::vector<std::string> files;
    std::vector<uint32_t> fileSectors;
  };

  CMutex mutex_;
  std::vector<TListedSet> sets_;
  RefPtr<CStreamStorage> storage_;
};

}  // namespace qelps
