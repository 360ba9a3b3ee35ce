/*
 * Builds and destroys frames here, where CStreamStorage, only forward-declared in the header, is
 * complete.
 */
#include "esparse/CFrame.h"

#include "storage/CStreamStorage.h"

namespace qelps {

CFrame::CFrame() : data(MakeRef<CStreamStorage>()) {}

CFrame::~CFrame() = default;

}  // namespace qelps
