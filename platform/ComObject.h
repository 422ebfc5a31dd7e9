#pragma once
// The COM object templates: reference counting by thread model, an interface map,
// the concrete object classes, creators, the class factory and the coclass base.
#include <windows.h>
#include <unknwn.h>

#include <new>

#include "platform/DllModule.h"

struct CComSingleThreadModel {
  static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(++*p); }
  static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(--*p); }
};

struct CComMultiThreadModel {
  static ULONG Increment(LONG* p) noexcept { return static_cast<ULONG>(InterlockedIncrement(p)); }
  static ULONG Decrement(LONG* p) noexcept { return static_cast<ULONG>(InterlockedDecrement(p)); }
};

// One entry of an interface map: the interface and the offset of its part in the object.
struct ComInterfaceEntry {
  const IID* iid;
  DWORD_PTR offset;
};

// Offset of base part Base inside Derived (the pointer 8 only feeds the arithmetic).
#define HALVERN_OFFSET_OF_BASE(Base, Derived) \
  (reinterpret_cast<DWORD_PTR>(static_cast<Base*>(reinterpret_cast<Derived*>(8))) - 8)

#define BEGIN_COM_MAP(Class)                                 \
 public:                                                     \
  using ComMapClass_ = Class;                                \
  static const ComInterfaceEntry* GetComEntries() noexcept { \
    static const ComInterfaceEntry entries[] = {
#define COM_INTERFACE_ENTRY(I) {&__uuidof(I), HALVERN_OFFSET_OF_BASE(I, ComMapClass_)},
// Answers interface I with the part reached through base Via.
#define COM_INTERFACE_ENTRY2(I, Via) \
  {&__uuidof(I),                     \
   reinterpret_cast<DWORD_PTR>(static_cast<I*>(static_cast<Via*>(reinterpret_cast<ComMapClass_*>(8)))) - 8},
#define END_COM_MAP() \
  { nullptr, 0 }      \
  }                   \
  ;                   \
  return entries;     \
  }

// QueryInterface over an interface map; IUnknown answers with the first entry.
HRESULT ComInternalQueryInterface(void* object, const ComInterfaceEntry* entries, REFIID iid, void** out) noexcept;

template <class ThreadModel>
class CComObjectRootEx {
 public:
  ULONG InternalAddRef() noexcept { return ThreadModel::Increment(&m_dwRef); }
  ULONG InternalRelease() noexcept { return ThreadModel::Decrement(&m_dwRef); }
  HRESULT FinalConstruct() noexcept { return S_OK; }
  void FinalRelease() noexcept {}
  void SetVoid(void*) noexcept {}

 protected:
  LONG m_dwRef = 0;
};

// The object as COM creates it: holds a module lock for its whole life.
template <class Base>
class CComObject final : public Base {
 public:
  explicit CComObject(void* = nullptr) noexcept { g_pAtlModule->Lock(); }
  ~CComObject() {
    this->FinalRelease();
    g_pAtlModule->Unlock();
  }
  STDMETHOD_(ULONG, AddRef)() override { return this->InternalAddRef(); }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0) delete this;
    return count;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return ComInternalQueryInterface(this, Base::GetComEntries(), iid, out);
  }
};

// A class object kept by the module: only references beyond the module's own lock it.
template <class Base>
class CComObjectCached final : public Base {
 public:
  explicit CComObjectCached(void* = nullptr) noexcept {}
  ~CComObjectCached() { this->FinalRelease(); }
  STDMETHOD_(ULONG, AddRef)() override {
    const ULONG count = this->InternalAddRef();
    if (count == 2) g_pAtlModule->Lock();
    return count;
  }
  STDMETHOD_(ULONG, Release)() override {
    const ULONG count = this->InternalRelease();
    if (count == 0)
      delete this;
    else if (count == 1)
      g_pAtlModule->Unlock();
    return count;
  }
  STDMETHOD(QueryInterface)(REFIID iid, void** out) override {
    return ComInternalQueryInterface(this, Base::GetComEntries(), iid, out);
  }
};

using CreateInstanceFn = HRESULT (*)(void* context, REFIID iid, void** out);

// Creates T, runs FinalConstruct and asks for the interface; destroys T on failure.
template <class T>
struct CComCreator {
  static HRESULT CreateInstance(void* context, REFIID iid, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    T* object = new (std::nothrow) T(context);
    if (!object) return E_OUTOFMEMORY;
    object->SetVoid(context);
    object->InternalAddRef();  // keeps FinalConstruct from destroying it
    HRESULT hr = object->FinalConstruct();
    object->InternalRelease();
    if (SUCCEEDED(hr)) hr = object->QueryInterface(iid, out);
    if (FAILED(hr)) delete object;
    return hr;
  }
};

template <HRESULT Failure>
struct CComFailCreator {
  static HRESULT CreateInstance(void*, REFIID, void** out) noexcept {
    if (!out) return E_POINTER;
    *out = nullptr;
    return Failure;
  }
};

// The first creator without an outer unknown, the second with one.
template <class Plain, class Aggregated>
struct CComCreator2 {
  static HRESULT CreateInstance(void* outer, REFIID iid, void** out) noexcept {
    return outer ? Aggregated::CreateInstance(outer, iid, out) : Plain::CreateInstance(nullptr, iid, out);
  }
};

class CComClassFactory : public IClassFactory, public CComObjectRootEx<CComMultiThreadModel> {
 public:
  BEGIN_COM_MAP(CComClassFactory)
  COM_INTERFACE_ENTRY(IClassFactory)
  END_COM_MAP()

  void SetVoid(void* creator) noexcept { m_creator = reinterpret_cast<CreateInstanceFn>(creator); }

  STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHOD(LockServer)(BOOL lock) override;

 private:
  CreateInstanceFn m_creator = nullptr;
};

// Creation support of a coclass: not aggregatable, class object cached by the module.
template <class T, const CLSID* Clsid>
class CComCoClass {
 public:
  using CreatorClass = CComCreator2<CComCreator<CComObject<T>>, CComFailCreator<CLASS_E_NOAGGREGATION>>;
  using ClassFactoryCreatorClass = CComCreator<CComObjectCached<CComClassFactory>>;
};

// One line of the module's object map per class.
#define OBJECT_ENTRY(clsid, Class)                                                    \
  ObjectMapEntry {                                                                    \
    &(clsid), Class::UpdateRegistry, Class::ClassFactoryCreatorClass::CreateInstance, \
        Class::CreatorClass::CreateInstance, nullptr                                  \
  }

#define DECLARE_REGISTRY_RESOURCEID(id)                              \
  static HRESULT UpdateRegistry(BOOL doRegister) noexcept {          \
    return g_pAtlModule->UpdateRegistryFromResource(id, doRegister); \
  }
