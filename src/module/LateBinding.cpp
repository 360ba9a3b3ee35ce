/*
 * Answers name lookups and late-bound calls from the constant member rows of the type library. A
 * call goes from a CLSID to its coclass row, from there to the set of late-bound interfaces, and
 * through FindTarget to one member row; the arguments are then converted and handed to that row's
 * invoke function. CTypeInfo presents the same rows as ITypeInfo objects, and its own lookup and
 * Invoke use the same two functions. A property's get and put are separate rows tied together by
 * their id.
 */
#include "module/LateBinding.h"

#include <new>

#include "platform/CComponent.h"
#include "platform/ClassHooks.h"
#include "platform/DispatchNames.h"
#include "qelps/Module.h"
#include "qelps/Variant.h"

namespace qelps {

namespace {

bool IsProperty(const TMemberInfo& m) noexcept { return m.kind != DISPATCH_METHOD; }

// Visits every member row late binding reaches, until fn answers true.
template <class Fn>
bool ForEachMember(std::span<const TLateBound> set, Fn&& fn) {
  // The walk follows the order of the set and, where withBases is set, goes from each interface up
  // through its bases. The callers stop at the first match, so a derived row wins over a base row
  // that would also fit.
  for (const TLateBound& lb : set)
    for (const TInterfaceInfo* itf = lb.itf; itf; itf = lb.withBases ? itf->base : nullptr)
      for (const TMemberInfo& m : itf->members)
        if (fn(*itf, m)) return true;
  return false;
}

const TMemberInfo* FindByName(std::span<const TLateBound> set, const OLECHAR* name) noexcept {
  const TMemberInfo* found = nullptr;
  ForEachMember(set, [&](const TInterfaceInfo&, const TMemberInfo& m) {
    // Either row of a property may answer here, since LateInvoke picks the get or the put later
    // from the call's flags.
    if (CallsMember(name, m.name, IsProperty(m), IsProperty(m))) found = &m;
    return found != nullptr;
  });
  return found;
}

// The row to call for id under flags, and its interface.
struct TTarget {
  // The interface that holds the row, which can be a base of the one listed in the set; LateInvoke
  // queries the instance for its iid.
  const TInterfaceInfo* itf = nullptr;
  const TMemberInfo* member = nullptr;
};

// Chooses by id and by kind of call. A property get also accepts DISPATCH_METHOD, since some
// callers cannot tell reading a property from calling a method. With flags 1 (method) the id of a
// property reaches its get row; with flags 4 (put) the walk passes that row and goes on to the put
// row.
TTarget FindTarget(std::span<const TLateBound> set, DISPID id, uint16_t flags) noexcept {
  const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
  TTarget target;
  ForEachMember(set, [&](const TInterfaceInfo& itf, const TMemberInfo& m) {
    // A row without an invoke function is only described, so the walk goes on past it.
    if (m.id != id || !m.invoke) return false;
    bool fits = false;
    if (put) fits = m.kind == DISPATCH_PROPERTYPUT;
    else if (m.kind == DISPATCH_METHOD) fits = (flags & DISPATCH_METHOD) != 0;
    else if (m.kind == DISPATCH_PROPERTYGET) fits = (flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) != 0;
    if (fits) target = {&itf, &m};
    return fits;
  });
  return target;
}

// The variant an argument refers to, through one level of by-reference variant.
const VARIANT& Referred(const VARIANT& v) noexcept {
  // Only one level is followed, and a null pvarVal is not dereferenced: the argument is then used
  // as it stands.
  return v.vt == (VT_BYREF | VT_VARIANT) && v.pvarVal ? *v.pvarVal : v;
}

}  // namespace

HRESULT LateGetIDsOfNames(std::span<const TLateBound> set, const OLECHAR* const* names, uint32_t count,
                          DISPID* ids) noexcept {
  // ResolveNames gets two lookups: one from a name to a member row, one from a further name to a
  // parameter position of that member.
  return ResolveNames(
      names, count, ids, [&](const OLECHAR* name) { return FindByName(set, name); },
      [&](const TMemberInfo& member, const OLECHAR* name) {
        // Every row of the member (a property's get and put) lends its parameter names.
        DISPID position = DISPID_UNKNOWN;
        ForEachMember(set, [&](const TInterfaceInfo&, const TMemberInfo& m) {
          if (m.id != member.id) return false;
          for (uint32_t p = 0; p < m.paramCount; ++p)
            if (SameName(name, m.params[p].name)) {
              // Positions count from 0 in declared order, so the third parameter answers 2.
              // LateInvoke takes the same numbers in rgdispidNamedArgs.
              position = static_cast<DISPID>(p);
              return true;
            }
          return false;
        });
        return position;
      });
}

HRESULT LateInvoke(std::span<const TLateBound> set, IUnknown* instance, DISPID id, uint16_t flags,
                   DISPPARAMS* params, VARIANT* result, uint32_t* argError) noexcept {
  if (!instance) return E_POINTER;
  const TTarget target = FindTarget(set, id, flags);
  if (!target.member) return DISP_E_MEMBERNOTFOUND;
  const TMemberInfo& m = *target.member;

  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A null params means a call without arguments.
  const DISPPARAMS& args = params ? *params : none;
  if (args.cArgs > 0 && !args.rgvarg) return E_INVALIDARG;
  // Named arguments are included in cArgs; if there were more of them than cArgs, the unsigned
  // subtraction for positional below would wrap around.
  if (args.cNamedArgs > args.cArgs || (args.cNamedArgs > 0 && !args.rgdispidNamedArgs)) return E_INVALIDARG;
  const uint32_t inCount = m.InCount();
  // The count must match exactly, as there are no optional arguments. The fixed arrays below also
  // require that no row takes more than kMaxMemberParams inputs.
  if (args.cArgs != inCount) return DISP_E_BADPARAMCOUNT;

  // Which rgvarg entry feeds each declared position: positional ones last first, then named.
  int32_t source[kMaxMemberParams];
  for (int32_t& s : source) s = -1;
  const uint32_t positional = args.cArgs - args.cNamedArgs;
  // Named arguments come first in rgvarg, then the positional ones in reverse. With cArgs 3 and
  // cNamedArgs 1, positional is 2: position 0 reads rgvarg[2], position 1 reads rgvarg[1], and
  // rgvarg[0] is the named one.
  for (uint32_t k = 0; k < positional; ++k) source[k] = static_cast<int32_t>(args.cArgs - 1 - k);
  const bool put = m.kind == DISPATCH_PROPERTYPUT;
  for (uint32_t i = 0; i < args.cNamedArgs; ++i) {
    DISPID position = args.rgdispidNamedArgs[i];
    // A put names its new value DISPID_PROPERTYPUT instead of giving a position. The value is the
    // last input, so for a property with one index inCount is 2 and the value goes to position 1.
    if (position == DISPID_PROPERTYPUT && put) position = static_cast<DISPID>(inCount - 1);
    // The last test refuses a position that is named twice or already filled positionally. As
    // there are inCount arguments and each takes a different position, no entry is still -1 after
    // this loop, and the conversion below can index rgvarg with it directly.
    if (position < 0 || static_cast<uint32_t>(position) >= inCount || source[position] >= 0) {
      if (argError) *argError = i;
      return DISP_E_PARAMNOTFOUND;
    }
    source[position] = static_cast<int32_t>(i);
  }

  VARIANT converted[kMaxMemberParams];
  // Marks the entries filled by VarChangeType, which release has to clear. Variants copied from
  // the caller stay unmarked, because clearing them would free a string or object the caller still
  // holds.
  bool owned[kMaxMemberParams] = {};
  for (VARIANT& v : converted) VarInit(&v);
  auto release = [&] {
    for (uint32_t k = 0; k < inCount; ++k)
      if (owned[k]) VarClear(&converted[k]);
  };
  for (uint32_t k = 0; k < inCount; ++k) {
    const VARIANT& arg = Referred(args.rgvarg[source[k]]);
    const VARTYPE type = m.params[k].type;
    if (type == VT_VARIANT) {
      converted[k] = arg;  // handed on as it is; the caller keeps it
      continue;
    }
    // Nothing where an array or an object is declared is a null one.
    if ((type == (VT_ARRAY | VT_UI1) || type == VT_UNKNOWN || type == VT_DISPATCH) &&
        (arg.vt == VT_EMPTY || arg.vt == VT_NULL)) {
      converted[k].vt = type;
      continue;
    }
    if (Failed(VarChangeType(&converted[k], &arg, type))) {
      release();
      // Translates the declared position back to an rgvarg index: with three positional arguments,
      // a failure in the first one reports 2.
      if (argError) *argError = static_cast<uint32_t>(source[k]);
      return DISP_E_TYPEMISMATCH;
    }
    owned[k] = true;
  }

  void* itf = nullptr;
  // The invoke function takes an untyped pointer, so it must be given exactly the interface its
  // row belongs to. The query adds a reference, which is released right after the call.
  HRESULT hr = instance->QueryInterface(*target.itf->iid, &itf);
  if (Failed(hr) || !itf) {
    release();
    return DISP_E_MEMBERNOTFOUND;
  }
  VARIANT answer;
  VarInit(&answer);
  // The return value is the last declared parameter, and its type is set beforehand so that invoke
  // finds it in the variant.
  if (m.hasRetval) answer.vt = m.params[m.paramCount - 1].type;
  hr = m.invoke(itf, converted, &answer);
  static_cast<IUnknown*>(itf)->Release();
  release();
  // The caller's result is cleared only after success, so a failed call or a member without a
  // return value leaves it untouched. The copy hands over ownership, so answer must not be cleared
  // in this branch.
  if (m.hasRetval && Succeeded(hr) && result) {
    VarClear(result);
    *result = answer;
  } else {
    VarClear(&answer);
  }
  return hr;
}

// ---- type descriptions ----------------------------------------------------------------------

namespace {

// Describes either one interface or one class. Each constructor sets just one of itf_ and class_,
// and the methods branch on which it is. The rows are referred to, not copied, so they must
// outlive the object.
class CTypeInfo final : public CComponent, public ITypeInfo {
 public:
  explicit CTypeInfo(const TInterfaceInfo* itf) noexcept : itf_(itf) {}
  explicit CTypeInfo(const TClassEntry* entry) noexcept : class_(entry) {}

  QELPS_COMPONENT_UNKNOWN()

  HRESULT GetTypeKind(uint32_t* kind) override {
    if (!kind) return E_POINTER;
    *kind = class_ ? TKIND_COCLASS : TKIND_DISPATCH;
    return S_OK;
  }
  HRESULT GetGuid(GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = class_ ? *class_->clsid : *itf_->iid;
    return S_OK;
  }
  HRESULT GetDocumentation(DISPID memid, OLECHAR** name, OLECHAR** doc) override {
    if (name) *name = nullptr;
    if (doc) *doc = nullptr;
    const char* text = nullptr;
    const char* help = nullptr;
    // MEMBERID_NIL asks about the described type itself. A type without a description still
    // succeeds, with doc left null.
    if (memid == MEMBERID_NIL) {
      text = class_ ? class_->name : itf_->name;
      help = class_ ? class_->friendlyName : nullptr;
    } else if (itf_) {
      for (const TMemberInfo& m : itf_->members)
        if (m.id == memid) text = m.name;
    }
    if (!text) return DISP_E_MEMBERNOTFOUND;
    if (name && !(*name = BstrFromUtf8(text))) return E_OUTOFMEMORY;
    if (doc && help && !(*doc = BstrFromUtf8(help))) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT GetFuncCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = itf_ ? static_cast<uint32_t>(itf_->members.size()) : 0;
    // Counts only the interface's own rows; those of a base are reached through GetImplType. A
    // class has no functions of its own.
    return S_OK;
  }
  HRESULT GetFunc(uint32_t index, DISPID* id, uint16_t* kind, uint32_t* paramCount) override {
    const TMemberInfo* m = Func(index);
    // Func also answers null for a class description, so every index is out of range there.
    if (!m) return DISP_E_BADINDEX;
    if (id) *id = m->id;
    if (kind) *kind = m->kind;
    if (paramCount) *paramCount = m->paramCount;
    return S_OK;
  }
  HRESULT GetParam(uint32_t func, uint32_t param, OLECHAR** name, uint16_t* vartype, uint16_t* flags) override {
    if (name) *name = nullptr;
    const TMemberInfo* m = Func(func);
    if (!m || param >= m->paramCount) return DISP_E_BADINDEX;
    // With hasRetval and a paramCount of 3, index 2 is the return value, and 0 and 1 are inputs.
    const bool retval = m->hasRetval && param + 1 == m->paramCount;
    if (vartype) *vartype = m->params[param].type;
    if (flags) *flags = retval ? static_cast<uint16_t>(PARAMFLAG_FOUT | PARAMFLAG_FRETVAL) : PARAMFLAG_FIN;
    if (name && !(*name = BstrFromUtf8(m->params[param].name))) return E_OUTOFMEMORY;
    return S_OK;
  }
  HRESULT GetIDsOfNames(const OLECHAR* const* names, uint32_t count, DISPID* ids) override {
    if (!itf_) return E_NOTIMPL;
    // A set of one interface with its bases, so inherited members resolve here although GetFunc
    // does not list them.
    const TLateBound set[] = {{itf_, true}};
    return LateGetIDsOfNames(set, names, count, ids);
  }
  HRESULT Invoke(IUnknown* instance, DISPID id, uint16_t flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 uint32_t* argError) override {
    // Names of an interface that is not dual can still be resolved above, but its members are not
    // callable through the description.
    if (!itf_ || !itf_->dual) return E_NOTIMPL;
    const TLateBound set[] = {{itf_, true}};
    return LateInvoke(set, instance, id, flags, params, result, argError);
  }
  HRESULT GetImplTypeCount(uint32_t* count) override {
    // The types implemented by a class are its listed interfaces; an interface has at most one,
    // its base.
    if (!count) return E_POINTER;
    *count = class_ ? static_cast<uint32_t>(class_->coclass->interfaces.size()) : (itf_->base ? 1u : 0u);
    return S_OK;
  }
  HRESULT GetImplType(uint32_t index, int32_t* flags, ITypeInfo** info) override {
    if (info) *info = nullptr;
    const TInterfaceInfo* ref = nullptr;
    int32_t refFlags = 0;
    if (class_) {
      if (index < class_->coclass->interfaces.size()) {
        ref = class_->coclass->interfaces[index].itf;
        refFlags = class_->coclass->interfaces[index].flags;
      }
    } else if (index == 0) {
      ref = itf_->base;
    }
    // Covers an index past the end as well as index 0 of an interface without a base.
    if (!ref) return DISP_E_BADINDEX;
    if (flags) *flags = refFlags;
    return info ? CreateInterfaceTypeInfo(*ref, info) : S_OK;
  }

 protected:
  void* FindInterface(const IID& iid) noexcept override {
    static constexpr TInterfaceEntry kTable[] = {InterfaceEntry<CTypeInfo, ITypeInfo>()};
    return LookupInterface(this, kTable, iid);
  }

 private:
  ~CTypeInfo() override = default;
  const TMemberInfo* Func(uint32_t index) const noexcept {
    return itf_ && index < itf_->members.size() ? &itf_->members[index] : nullptr;
  }

  const TInterfaceInfo* itf_ = nullptr;
  const TClassEntry* class_ = nullptr;
};

const TCoClassInfo* CoClassOf(const CLSID& clsid) noexcept {
  const TClassEntry* entry = FindClass(clsid);
  return entry ? entry->coclass : nullptr;
}

}  // namespace

HRESULT CreateInterfaceTypeInfo(const TInterfaceInfo& itf, ITypeInfo** out) noexcept {
  return CreateComponent<CTypeInfo>(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(out), &itf);
}

HRESULT CreateClassTypeInfo(const TClassEntry& entry, ITypeInfo** out) noexcept {
  // CTypeInfo reads class_->coclass without testing it, so a row that has none must be refused
  // here.
  if (!entry.coclass) return E_INVALIDARG;
  return CreateComponent<CTypeInfo>(nullptr, IID_ITypeInfo, reinterpret_cast<void**>(out), &entry);
}

// ---- what components ask of the module (platform/ClassHooks.h) ------------------------------

HRESULT ClassGetTypeInfoCount(const CLSID& clsid, uint32_t* count) noexcept {
  if (!count) return E_POINTER;
  const TCoClassInfo* co = CoClassOf(clsid);
  *count = co && co->typeInfoDispatch ? 1 : 0;
  return S_OK;
}

HRESULT ClassGetTypeInfo(const CLSID& clsid, uint32_t index, ITypeInfo** info) noexcept {
  if (!info) return E_POINTER;
  *info = nullptr;
  const TCoClassInfo* co = CoClassOf(clsid);
  if (!co || !co->typeInfoDispatch) return E_NOTIMPL;
  if (index != 0) return DISP_E_BADINDEX;
  // The first listed interface is the one described, so a coclass with typeInfoDispatch set must
  // list at least one.
  return CreateInterfaceTypeInfo(*co->interfaces[0].itf, info);
}

HRESULT ClassGetIDsOfNames(const CLSID& clsid, const OLECHAR* const* names, uint32_t count, DISPID* ids) noexcept {
  const TCoClassInfo* co = CoClassOf(clsid);
  if (!co) {
    // The loop condition also tests ids, so a null array is not written to.
    for (uint32_t i = 0; ids && i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  return LateGetIDsOfNames(co->lateBound, names, count, ids);
}

HRESULT ClassInvoke(const CLSID& clsid, IUnknown* inner, DISPID id, uint16_t flags, DISPPARAMS* params,
                    VARIANT* result, EXCEPINFO*, uint32_t* argError) noexcept {
  const TCoClassInfo* co = CoClassOf(clsid);
  if (!co) return DISP_E_MEMBERNOTFOUND;
  return LateInvoke(co->lateBound, inner, id, flags, params, result, argError);
}

HRESULT ClassGetClassInfo(const CLSID& clsid, ITypeInfo** info) noexcept {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Takes the whole row instead of using CoClassOf, because the description also needs the class
  // name and CLSID.
  const TClassEntry* entry = FindClass(clsid);
  if (!entry || !entry->coclass) return E_NOTIMPL;
  return CreateClassTypeInfo(*entry, info);
}

HRESULT ClassGetSourceInterface(const CLSID& clsid, GUID* iid) noexcept {
  if (!iid) return E_POINTER;
  // An unknown class and one without a source interface get the same answer, GUID_NULL with S_OK.
  const TCoClassInfo* co = CoClassOf(clsid);
  *iid = co && co->source ? *co->source : GUID_NULL;
  return S_OK;
}

HRESULT QelGetTypeLibDescription(TQelTypeLibDescription* out) noexcept {
  if (!out) return E_POINTER;
  const TTypeLibraryInfo& lib = TypeLibrary();
  *out = {lib.name, lib.helpString, *lib.libid, lib.major, lib.minor, lib.lcid,
          static_cast<uint32_t>(lib.interfaces.size())};
  return S_OK;
}

HRESULT QelGetTypeLibInterface(uint32_t index, ITypeInfo** info) noexcept {
  if (!info) return E_POINTER;
  *info = nullptr;
  const TTypeLibraryInfo& lib = TypeLibrary();
  // Marks the end of an enumeration that counts up from 0. S_FALSE is a success code, so a caller
  // must compare for it and not just test for failure.
  if (index >= lib.interfaces.size()) return S_FALSE;
  return CreateInterfaceTypeInfo(*lib.interfaces[index], info);
}

HRESULT QelGetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) noexcept {
  if (!info) return E_POINTER;
  *info = nullptr;
  // Interfaces are tried before classes, and a class row without a coclass counts as not found.
  if (const TInterfaceInfo* itf = FindInterfaceInfo(guid)) return CreateInterfaceTypeInfo(*itf, info);
  const TClassEntry* entry = FindClass(guid);
  if (entry && entry->coclass) return CreateClassTypeInfo(*entry, info);
  return E_INVALIDARG;
}

}  // namespace qelps
