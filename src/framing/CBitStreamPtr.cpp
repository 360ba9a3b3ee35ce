/*
 * Creates the reader and reaches the storage through it, so no separate storage pointer is kept.
 * The copy, move and destructor members are defaulted here, where CBitStreamFind is a complete
 * type; the header only forward-declares it.
 */
#include "framing/CBitStreamPtr.h"

#include "bitstream/CBitStreamFind.h"
#include "storage/CStreamStorage.h"

namespace qelps {

CBitStreamPtr::CBitStreamPtr() noexcept = default;

CBitStreamPtr::CBitStreamPtr(bool makeReader) {
  if (makeReader) reader = CBitStreamFind::Create();
}

CBitStreamPtr::CBitStreamPtr(CStreamStorage* storage) {
  reader = CBitStreamFind::Create(storage);
}

CBitStreamPtr::CBitStreamPtr(const CBitStreamPtr&) noexcept = default;
CBitStreamPtr::CBitStreamPtr(CBitStreamPtr&&) noexcept = default;
CBitStreamPtr& CBitStreamPtr::operator=(const CBitStreamPtr&) noexcept = default;
CBitStreamPtr& CBitStreamPtr::operator=(CBitStreamPtr&&) noexcept = default;
CBitStreamPtr::~CBitStreamPtr() = default;

CStreamStorage* CBitStreamPtr::Storage() const noexcept {
  return reader ? reader->GetStorage() : nullptr;
}

}  // namespace qelps
