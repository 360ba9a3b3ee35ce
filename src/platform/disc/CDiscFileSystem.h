#pragma once

#include "platform/disc/IDiscFileSystem.h"

namespace qelps {

// The system's files. A name that does not exist as given is looked up in its folder without
// regard to case (discs are authored on systems that ignore case). A read of a damaged
// sector fails with EIO here, which is reported as kDiscErrorData.
class CDiscFileSystem final : public IDiscFileSystem {
 public:
  std::unique_ptr<IDiscFile> Open(const std::string& path) override;
};

}  // namespace qelps
